// renderer_methods.h — the IVideoWindow and IBasicVideo(2) methods that the graph manager hands
// on to the video renderer, as X-macro lists: X(interface, method, (parameters), (arguments)).
//
// Used twice by filter_graph.h / filter_graph_renderers.cpp (declaration and forwarding), so the
// two can never disagree. Header only, no state.
#pragma once

// Each entry keeps its parameter list and its argument list in parentheses, so the commas inside
// them do not split the macro argument. An X defined as HRESULT method params; declares
// SetWindowPosition(LONG a, LONG b, LONG c, LONG d), and one that expands to p->method args calls
// p->SetWindowPosition(a, b, c, d). The names in the fourth field must therefore match those in
// the third, in the interface's order. The list leaves out the IDispatch methods that IVideoWindow
// inherits, so a class that implements the interface has to supply those four itself.
#define ZEL_VIDEO_WINDOW_METHODS(X)                                                              \
  X(IVideoWindow, put_Caption, (BSTR a), (a))                                                    \
  X(IVideoWindow, get_Caption, (BSTR * a), (a))                                                  \
  X(IVideoWindow, put_WindowStyle, (LONG a), (a))                                                \
  X(IVideoWindow, get_WindowStyle, (LONG * a), (a))                                              \
  X(IVideoWindow, put_WindowStyleEx, (LONG a), (a))                                              \
  X(IVideoWindow, get_WindowStyleEx, (LONG * a), (a))                                            \
  X(IVideoWindow, put_AutoShow, (LONG a), (a))                                                   \
  X(IVideoWindow, get_AutoShow, (LONG * a), (a))                                                 \
  X(IVideoWindow, put_WindowState, (LONG a), (a))                                                \
  X(IVideoWindow, get_WindowState, (LONG * a), (a))                                              \
  X(IVideoWindow, put_BackgroundPalette, (LONG a), (a))                                          \
  X(IVideoWindow, get_BackgroundPalette, (LONG * a), (a))                                        \
  X(IVideoWindow, put_Visible, (LONG a), (a))                                                    \
  X(IVideoWindow, get_Visible, (LONG * a), (a))                                                  \
  X(IVideoWindow, put_Left, (LONG a), (a))                                                       \
  X(IVideoWindow, get_Left, (LONG * a), (a))                                                     \
  X(IVideoWindow, put_Width, (LONG a), (a))                                                      \
  X(IVideoWindow, get_Width, (LONG * a), (a))                                                    \
  X(IVideoWindow, put_Top, (LONG a), (a))                                                        \
  X(IVideoWindow, get_Top, (LONG * a), (a))                                                      \
  X(IVideoWindow, put_Height, (LONG a), (a))                                                     \
  X(IVideoWindow, get_Height, (LONG * a), (a))                                                   \
  X(IVideoWindow, put_Owner, (OAHWND a), (a))                                                    \
  X(IVideoWindow, get_Owner, (OAHWND * a), (a))                                                  \
  X(IVideoWindow, put_MessageDrain, (OAHWND a), (a))                                             \
  X(IVideoWindow, get_MessageDrain, (OAHWND * a), (a))                                           \
  X(IVideoWindow, get_BorderColor, (LONG * a), (a))                                              \
  X(IVideoWindow, put_BorderColor, (LONG a), (a))                                                \
  X(IVideoWindow, get_FullScreenMode, (LONG * a), (a))                                           \
  X(IVideoWindow, put_FullScreenMode, (LONG a), (a))                                             \
  X(IVideoWindow, SetWindowForeground, (LONG a), (a))                                            \
  X(IVideoWindow, NotifyOwnerMessage, (OAHWND a, LONG b, LONG_PTR c, LONG_PTR d), (a, b, c, d))  \
  X(IVideoWindow, SetWindowPosition, (LONG a, LONG b, LONG c, LONG d), (a, b, c, d))             \
  X(IVideoWindow, GetWindowPosition, (LONG * a, LONG * b, LONG * c, LONG * d), (a, b, c, d))     \
  X(IVideoWindow, GetMinIdealImageSize, (LONG * a, LONG * b), (a, b))                            \
  X(IVideoWindow, GetMaxIdealImageSize, (LONG * a, LONG * b), (a, b))                            \
  X(IVideoWindow, GetRestorePosition, (LONG * a, LONG * b, LONG * c, LONG * d), (a, b, c, d))    \
  X(IVideoWindow, HideCursor, (LONG a), (a))                                                     \
  X(IVideoWindow, IsCursorHidden, (LONG * a), (a))

// The interface field differs within this list: GetPreferredAspectRatio exists only in
// IBasicVideo2, which extends IBasicVideo, so a forwarder has to ask the renderer for the
// interface named in the entry and not assume one for the whole list. Methods without parameters
// carry empty parentheses twice, which expand to a declaration with () and a call with (). Each
// line but the last ends in a backslash. Lines are joined before comments are removed, so a line
// comment placed inside the list would swallow every entry after it.
#define ZEL_BASIC_VIDEO_METHODS(X)                                                                \
  X(IBasicVideo, get_AvgTimePerFrame, (REFTIME * a), (a))                                         \
  X(IBasicVideo, get_BitRate, (LONG * a), (a))                                                    \
  X(IBasicVideo, get_BitErrorRate, (LONG * a), (a))                                               \
  X(IBasicVideo, get_VideoWidth, (LONG * a), (a))                                                 \
  X(IBasicVideo, get_VideoHeight, (LONG * a), (a))                                                \
  X(IBasicVideo, put_SourceLeft, (LONG a), (a))                                                   \
  X(IBasicVideo, get_SourceLeft, (LONG * a), (a))                                                 \
  X(IBasicVideo, put_SourceWidth, (LONG a), (a))                                                  \
  X(IBasicVideo, get_SourceWidth, (LONG * a), (a))                                                \
  X(IBasicVideo, put_SourceTop, (LONG a), (a))                                                    \
  X(IBasicVideo, get_SourceTop, (LONG * a), (a))                                                  \
  X(IBasicVideo, put_SourceHeight, (LONG a), (a))                                                 \
  X(IBasicVideo, get_SourceHeight, (LONG * a), (a))                                               \
  X(IBasicVideo, put_DestinationLeft, (LONG a), (a))                                              \
  X(IBasicVideo, get_DestinationLeft, (LONG * a), (a))                                            \
  X(IBasicVideo, put_DestinationWidth, (LONG a), (a))                                             \
  X(IBasicVideo, get_DestinationWidth, (LONG * a), (a))                                           \
  X(IBasicVideo, put_DestinationTop, (LONG a), (a))                                               \
  X(IBasicVideo, get_DestinationTop, (LONG * a), (a))                                             \
  X(IBasicVideo, put_DestinationHeight, (LONG a), (a))                                            \
  X(IBasicVideo, get_DestinationHeight, (LONG * a), (a))                                          \
  X(IBasicVideo, SetSourcePosition, (LONG a, LONG b, LONG c, LONG d), (a, b, c, d))               \
  X(IBasicVideo, GetSourcePosition, (LONG * a, LONG * b, LONG * c, LONG * d), (a, b, c, d))       \
  X(IBasicVideo, SetDefaultSourcePosition, (), ())                                                \
  X(IBasicVideo, SetDestinationPosition, (LONG a, LONG b, LONG c, LONG d), (a, b, c, d))          \
  X(IBasicVideo, GetDestinationPosition, (LONG * a, LONG * b, LONG * c, LONG * d), (a, b, c, d))  \
  X(IBasicVideo, SetDefaultDestinationPosition, (), ())                                           \
  X(IBasicVideo, GetVideoSize, (LONG * a, LONG * b), (a, b))                                      \
  X(IBasicVideo, GetVideoPaletteEntries, (LONG a, LONG b, LONG * c, LONG * d), (a, b, c, d))      \
  X(IBasicVideo, GetCurrentImage, (LONG * a, LONG * b), (a, b))                                   \
  X(IBasicVideo, IsUsingDefaultSource, (), ())                                                    \
  X(IBasicVideo, IsUsingDefaultDestination, (), ())                                               \
  X(IBasicVideo2, GetPreferredAspectRatio, (LONG * a, LONG * b), (a, b))
