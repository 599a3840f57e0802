// evcode.h — the event codes that filters post to the graph manager (IMediaEventSink::Notify)
// and that an application reads back with IMediaEvent::GetEvent, with their published values.
//
// Header only. Each code's comment names its two parameters (lParam1, lParam2) as the graph
// manager hands them on. Codes below EC_USER are the system's; EC_USER and above belong to
// applications. A code whose parameter holds an interface pointer or a BSTR is listed as such
// because IMediaEvent::FreeEventParams releases it.
#pragma once

#define EC_SYSTEMBASE 0x00
#define EC_USER 0x8000

#define EC_COMPLETE 0x01                      // HRESULT status; 0, or the renderer (default handling off)
#define EC_USERABORT 0x02                     // 0; 0
#define EC_ERRORABORT 0x03                    // HRESULT; 0
#define EC_TIME 0x04                          // requested time low, high
#define EC_REPAINT 0x05                       // IPin* needing repaint or 0; 0
#define EC_STREAM_ERROR_STOPPED 0x06          // HRESULT; 0
#define EC_STREAM_ERROR_STILLPLAYING 0x07     // HRESULT; 0
#define EC_ERROR_STILLPLAYING 0x08            // HRESULT; 0
#define EC_PALETTE_CHANGED 0x09               // 0; 0
#define EC_VIDEO_SIZE_CHANGED 0x0A            // MAKELONG(width, height); 0
#define EC_QUALITY_CHANGE 0x0B                // 0; 0
#define EC_SHUTTING_DOWN 0x0C                 // 0; 0
#define EC_CLOCK_CHANGED 0x0D                 // 0; 0
#define EC_PAUSED 0x0E                        // HRESULT; 0
#define EC_OPENING_FILE 0x10                  // TRUE opening, FALSE done; 0
#define EC_BUFFERING_DATA 0x11                // TRUE buffering, FALSE done; 0
#define EC_FULLSCREEN_LOST 0x12               // 0; IBaseFilter* of the renderer or 0
#define EC_ACTIVATE 0x13                      // TRUE activated; IBaseFilter* of the renderer
#define EC_NEED_RESTART 0x14                  // 0; 0
#define EC_WINDOW_DESTROYED 0x15              // IBaseFilter* of the renderer; 0
#define EC_DISPLAY_CHANGED 0x16               // IPin*; 0
#define EC_STARVATION 0x17                    // 0; 0
#define EC_OLE_EVENT 0x18                     // BSTR; BSTR (both freed by FreeEventParams)
#define EC_NOTIFY_WINDOW 0x19                 // HWND; 0
#define EC_STREAM_CONTROL_STOPPED 0x1A        // IPin*; cookie
#define EC_STREAM_CONTROL_STARTED 0x1B        // IPin*; cookie
#define EC_END_OF_SEGMENT 0x1C                // REFERENCE_TIME* segment end; segment number
#define EC_SEGMENT_STARTED 0x1D               // REFERENCE_TIME* segment start; segment number
#define EC_LENGTH_CHANGED 0x1E                // 0; 0
#define EC_DEVICE_LOST 0x1F                   // IUnknown* of the device (released by FreeEventParams); 0 lost, 1 back
#define EC_SAMPLE_NEEDED 0x20
#define EC_PROCESSING_LATENCY 0x21            // REFERENCE_TIME*; 0
#define EC_SAMPLE_LATENCY 0x22                // REFERENCE_TIME*; 0
#define EC_SCRUB_TIME 0x23                    // time low, high
#define EC_STEP_COMPLETE 0x24                 // FALSE completed, TRUE cancelled; 0
#define EC_TIMECODE_AVAILABLE 0x30            // IBaseFilter*; device id
#define EC_EXTDEVICE_MODE_CHANGE 0x31         // new mode; device id
#define EC_STATE_CHANGE 0x32                  // FILTER_STATE; TRUE when the change was asynchronous
#define EC_GRAPH_CHANGED 0x50                 // 0; 0
#define EC_CLOCK_UNSET 0x51                   // 0; 0
#define EC_VMR_RENDERDEVICE_SET 0x53          // render device kind; 0
#define EC_VMR_SURFACE_FLIPPED 0x54           // HRESULT; 0
#define EC_VMR_RECONNECTION_FAILED 0x55       // HRESULT; 0
#define EC_PREPROCESS_COMPLETE 0x56           // IBaseFilter*; 0
#define EC_CODECAPI_EVENT 0x57
#define EC_WMT_EVENT_BASE 0x0251
#define EC_WMT_INDEX_EVENT EC_WMT_EVENT_BASE  // WMT_INDEX_PROGRESS or done; 0
#define EC_WMT_EVENT (EC_WMT_EVENT_BASE + 1)  // WMT_STATUS; AM_WMT_EVENT_DATA*
#define EC_BUILT 0x300
#define EC_UNBUILT 0x301

// Audio device errors (audio renderers and capture): HRESULT-like error type; device code.
#define EC_SNDDEV_IN_ERROR 0x200
#define EC_SNDDEV_OUT_ERROR 0x201

// Values of EC_VMR_RENDERDEVICE_SET's first parameter.
#define VMR_RENDER_DEVICE_OVERLAY 0x01
#define VMR_RENDER_DEVICE_VIDMEM 0x02
#define VMR_RENDER_DEVICE_SYSMEM 0x04
