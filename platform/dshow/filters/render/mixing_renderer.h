// mixing_renderer.h — the "Video Mixing Renderer 9" stock filter (CLSID_VideoMixingRenderer9):
// a video renderer with several inputs whose latest frames it mixes into one picture.
//
// What it does:
// - Inputs "VMR Input0" .. "VMR Input<n-1>", four by default; IVMRFilterConfig9 sets n
//   (1..MAX_MIXER_STREAMS) and the rendering mode while no input is connected. Windowed (the
//   default) and windowless modes; renderless needs an allocator-presenter, which this
//   platform has none of, and answers VFW_E_VMR_NO_AP_SUPPLIED.
// - Each input takes MEDIATYPE_Video RGB24 or RGB32 (BI_RGB), FORMAT_VideoInfo or
//   FORMAT_VideoInfo2, positive width, non-zero height, rows in either order: what the
//   platform's splitters, decoders and the colour space converter put out.
// - Every input presents each sample at its time on the graph's clock, as the renderer base
//   does for its one input: while paused the first sample is held and shown, and pausing is
//   complete once every connected input holds a sample or has ended; while running a sample
//   waits for its time (a late one is shown at once); Stop and flushing let go of a waiting
//   sample. EC_COMPLETE goes to the graph once per run, when every connected input has
//   ended (at Run when none is connected). The filter reports itself as a renderer.
// - Mixing: each input keeps its latest frame (as 32-bit pixels at its own size); the mixed
//   picture has input 0's size, starts black, and gets every input's latest frame from the
//   back to the front (the highest z-order first; equal z-orders in input order), each
//   stretched into its output rectangle, with its colour controls applied and blended by its
//   alpha (IVMRMixerControl9). The alpha bitmap layer (IVMRMixerBitmap9: a copy of the bitmap
//   selected into the DC it was given, its source and normalised destination rectangle, alpha
//   and source colour key) goes over all of them. In windowless mode with a clipping window,
//   every frame presented (and the one shown while paused), and the picture after each change
//   of a mixing control, is drawn into that window's client area at the destination
//   rectangle, with StretchDIBits into the window's DC. GetCurrentImage hands out the mix.
// - IVMRWindowlessControl9 answers VFW_E_WRONG_STATE outside windowless mode. Windowed mode has
//   no window here: the filter never answers IVideoWindow or IBasicVideo, so the graph
//   manager's forwarding of those never lands on it; it mixes all the same.
// - IMediaSeeking is handed to the pin feeding input 0 (seeking_passthru.h).
// - ISpecifyPropertyPages lists one page of the platform's own, so that a property frame
//   opens for the filter as it does for the other renderers' settings.
//
// Threads and locks (order: filter lock, m_streamLock; and separately m_controlLock, then
// m_frameLock — m_frameLock is never held while m_controlLock is taken):
// - m_InterfaceLock is the filter lock: state, clock, connections, the set of input pins.
// - m_streamLock guards the streaming state: the state as the streaming threads see it, each
//   input's flushing/end-of-stream/cued flags and presented count, the end-of-stream report.
//   Receive waits with no lock held, on the input's own wake event.
// - m_controlLock guards what the two configuration interfaces set: mode, preferences,
//   clipping window, rectangles, aspect-ratio mode, border colour, and the call counts.
// - m_frameLock guards each input's format, latest frame and mixing controls (alpha, z-order,
//   output rectangle, colour controls), the alpha bitmap layer and the mixed picture; it is held
//   while the mixed picture is drawn into the clipping window (the GDI locks are taken inside
//   it and never call back into the filter).
// Any application thread may call the interfaces; samples arrive on each upstream's thread.
#pragma once

#include <dshow.h>
#include <ocidl.h>
#include <vmr9.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/amfilter.h"
#include "dshow/filters/render/seeking_passthru.h"

namespace zel_platform {

class MixingRenderer;

// One input of the mixer. Its streaming state belongs to the filter's m_streamLock.
class MixingInputPin : public CBaseInputPin {
 public:
  MixingInputPin(MixingRenderer* filter, int index, HRESULT* phr);
  ~MixingInputPin() override;

  int Index() const { return m_index; }

  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT BreakConnect() override;

 private:
  friend class MixingRenderer;

  MixingRenderer* m_renderer;
  const int m_index;
  HANDLE m_evWake;  // manual reset: this input's streaming state changed
  // Under the filter's m_streamLock.
  bool m_flushing = false;
  bool m_eos = false;       // end of stream arrived since the last flush or stop
  bool m_cued = false;      // a sample arrived since the filter left Stopped (pause readiness)
  LONG m_presented = 0;     // samples presented since the filter last left Stopped
};

// What the control surface reads of a mixing renderer (control/render.h).
struct MixingRendererSnapshot {
  DWORD mode = 0;
  DWORD streams = 0;
  HWND clippingWindow = nullptr;
  RECT source{};
  RECT destination{};
  std::vector<LONG> presented;
  LONG repaints = 0;
  LONG displayModeChanges = 0;
};

class MixingRenderer : public CBaseFilter,
                       public IAMFilterMiscFlags,
                       public IVMRFilterConfig9,
                       public IVMRWindowlessControl9,
                       public IVMRMixerControl9,
                       public IVMRMixerBitmap9,
                       public IMediaSeeking,
                       public ISpecifyPropertyPages {
 public:
  MixingRenderer(LPUNKNOWN pUnk, HRESULT* phr);
  ~MixingRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The mixing renderer behind any interface of one; null for anything else.
  static MixingRenderer* FromUnknown(IUnknown* unknown);
  MixingRendererSnapshot Snapshot();
  // Mixing renderers alive in the process (any thread).
  static LONG LiveCount();

  // CBaseFilter
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;
  STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;

  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pPages) override;

  // IVMRFilterConfig9
  STDMETHODIMP SetImageCompositor(IVMRImageCompositor9* lpVMRImgCompositor) override;
  STDMETHODIMP SetNumberOfStreams(DWORD dwMaxStreams) override;
  STDMETHODIMP GetNumberOfStreams(DWORD* pdwMaxStreams) override;
  STDMETHODIMP SetRenderingPrefs(DWORD dwRenderFlags) override;
  STDMETHODIMP GetRenderingPrefs(DWORD* pdwRenderFlags) override;
  STDMETHODIMP SetRenderingMode(DWORD Mode) override;
  STDMETHODIMP GetRenderingMode(DWORD* pMode) override;

  // IVMRWindowlessControl9
  STDMETHODIMP GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) override;
  STDMETHODIMP GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) override;
  STDMETHODIMP GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) override;
  STDMETHODIMP SetVideoPosition(const RECT* lpSRCRect, const RECT* lpDSTRect) override;
  STDMETHODIMP GetVideoPosition(RECT* lpSRCRect, RECT* lpDSTRect) override;
  STDMETHODIMP GetAspectRatioMode(DWORD* lpAspectRatioMode) override;
  STDMETHODIMP SetAspectRatioMode(DWORD AspectRatioMode) override;
  STDMETHODIMP SetVideoClippingWindow(HWND hwnd) override;
  STDMETHODIMP RepaintVideo(HWND hwnd, HDC hdc) override;
  STDMETHODIMP DisplayModeChanged() override;
  STDMETHODIMP GetCurrentImage(BYTE** lpDib) override;
  STDMETHODIMP SetBorderColor(COLORREF Clr) override;
  STDMETHODIMP GetBorderColor(COLORREF* lpClr) override;

  // IVMRMixerControl9. Stream numbers are inputs; a value out of its range is E_INVALIDARG.
  STDMETHODIMP SetAlpha(DWORD dwStreamID, float Alpha) override;
  STDMETHODIMP GetAlpha(DWORD dwStreamID, float* pAlpha) override;
  STDMETHODIMP SetZOrder(DWORD dwStreamID, DWORD dwZ) override;
  STDMETHODIMP GetZOrder(DWORD dwStreamID, DWORD* pZ) override;
  STDMETHODIMP SetOutputRect(DWORD dwStreamID, const VMR9NormalizedRect* pRect) override;
  STDMETHODIMP GetOutputRect(DWORD dwStreamID, VMR9NormalizedRect* pRect) override;
  STDMETHODIMP SetBackgroundClr(COLORREF ClrBkg) override;
  STDMETHODIMP GetBackgroundClr(COLORREF* lpClrBkg) override;
  STDMETHODIMP SetMixingPrefs(DWORD dwMixerPrefs) override;
  STDMETHODIMP GetMixingPrefs(DWORD* pdwMixerPrefs) override;
  STDMETHODIMP SetProcAmpControl(DWORD dwStreamID, VMR9ProcAmpControl* lpClrControl) override;
  STDMETHODIMP GetProcAmpControl(DWORD dwStreamID, VMR9ProcAmpControl* lpClrControl) override;
  STDMETHODIMP GetProcAmpControlRange(DWORD dwStreamID, VMR9ProcAmpControlRange* lpClrControl) override;

  // IVMRMixerBitmap9. Only a bitmap given through a DC (VMR9AlphaBitmap_hDC) or the disable
  // flag: there is no Direct3D here.
  STDMETHODIMP SetAlphaBitmap(const VMR9AlphaBitmap* pBmpParms) override;
  STDMETHODIMP UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* pBmpParms) override;
  STDMETHODIMP GetAlphaBitmapParameters(VMR9AlphaBitmap* pBmpParms) override;

  // IMediaSeeking: handed to the pin that feeds input 0.
  IPin* SeekingInput();
  ZEL_SEEKING_PASSTHRU

 private:
  friend class MixingInputPin;

  // An input's picture: its format and its latest frame as 32-bit pixels, rows top-down.
  struct InputPicture {
    bool hasFormat = false;
    LONG width = 0;
    LONG height = 0;        // rows, always positive
    LONG arX = 0;           // picture aspect ratio
    LONG arY = 0;
    WORD bitCount = 0;
    bool topDown = false;
    std::vector<DWORD> pixels;  // width * height when a frame has arrived, else empty
    // The mixing controls of the input.
    float alpha = 1.0f;
    DWORD zOrder = 0;
    VMR9NormalizedRect output{0.0f, 0.0f, 1.0f, 1.0f};
    VMR9ProcAmpControl procAmp{sizeof(VMR9ProcAmpControl), ProcAmpControl9_Mask, 0.0f, 1.0f, 0.0f, 1.0f};
  };

  // The alpha bitmap layer: its parameters (hdc not kept) and a copy of its pixels.
  struct BitmapLayer {
    VMR9AlphaBitmap params{};
    LONG width = 0;
    LONG height = 0;
    std::vector<DWORD> pixels;  // rows top-down; empty: no layer
  };

  // What drawing into the clipping window needs of the control state (a copy).
  struct DrawTarget {
    HWND window = nullptr;
    RECT source{};
    bool defaultSource = true;
    RECT destination{};
    DWORD aspectMode = VMR9ARMode_None;
    COLORREF border = 0;
    bool drawBorder = true;
  };

  enum class Wait { Render, Abandon };

  // Streaming, called by the input pins.
  HRESULT CheckInputType(const CMediaType* pmt);
  void AdoptFormat(int index, const CMediaType& mt);
  void ForgetInput(int index);
  HRESULT ReceiveOn(MixingInputPin* pin, IMediaSample* pSample);
  HRESULT EndOfStreamOn(MixingInputPin* pin);
  void BeginFlushOn(MixingInputPin* pin);
  void EndFlushOn(MixingInputPin* pin);
  Wait WaitForRenderTime(MixingInputPin* pin, IMediaSample* pSample);
  // Stores the sample as the input's latest frame, mixes and draws.
  void Present(int index, IMediaSample* pSample);

  // Under m_streamLock.
  void WakeAllLocked();
  void UpdateCompleteLocked();
  bool AllConnectedEndedLocked();
  void SendEndOfStreamLocked();

  // Under m_frameLock.
  void MixLocked();
  void DrawInputLocked(const InputPicture& in);
  void DrawBitmapLayerLocked();
  // The input's picture for a mixing control, or null for a stream that is not an input.
  InputPicture* InputForControlLocked(DWORD stream);
  bool NativeSizeLocked(LONG* width, LONG* height, LONG* arX, LONG* arY);
  void DrawLocked(const DrawTarget& target, HDC hdc);

  bool AnyInputConnected();  // under the filter lock
  bool WindowlessLocked() const { return m_mode == VMR9Mode_Windowless; }  // under m_controlLock
  DrawTarget DrawTargetNow();
  void DrawIntoClippingWindow();
  // Mixes again after a change of a mixing control and shows the result (no lock held).
  void Remix();

  CCritSec m_InterfaceLock;  // the filter lock
  CCritSec m_streamLock;
  CCritSec m_controlLock;
  CCritSec m_frameLock;

  // The inputs (filter lock, and m_streamLock while the set changes). Pins taken out by
  // SetNumberOfStreams are kept until the filter goes, as a caller may still hold one.
  std::vector<std::unique_ptr<MixingInputPin>> m_pins;
  std::vector<std::unique_ptr<MixingInputPin>> m_retiredPins;

  // Streaming state (m_streamLock).
  HANDLE m_evComplete;       // manual reset: the pause transition is complete
  FILTER_STATE m_renderState = State_Stopped;
  REFERENCE_TIME m_renderStart = 0;
  bool m_eosDelivered = false;  // EC_COMPLETE sent this run

  // Control state (m_controlLock).
  DWORD m_mode = VMR9Mode_Windowed;
  DWORD m_prefs = 0;
  HWND m_clipWindow = nullptr;
  bool m_defaultSource = true;   // the source rectangle follows the video's size
  RECT m_source{0, 0, 0, 0};
  RECT m_destination{0, 0, 0, 0};
  DWORD m_aspectMode = VMR9ARMode_None;
  COLORREF m_border = 0;
  LONG m_repaints = 0;
  LONG m_displayModeChanges = 0;

  // Pictures (m_frameLock): one per input, and the mix at input 0's size.
  std::vector<InputPicture> m_inputs;
  LONG m_mixWidth = 0;
  LONG m_mixHeight = 0;
  std::vector<DWORD> m_mix;  // rows top-down; empty until a frame has been shown
  COLORREF m_background = 0;
  DWORD m_mixingPrefs = 0;
  BitmapLayer m_layer;

  static std::atomic<LONG> s_live;
};

}  // namespace zel_platform
