// dv_device_ops.cpp — DV device and decoder operations and the DV state (see dv_device_ops.h).
#include "kinds/dvcam/dv_device_ops.h"

#include <olectl.h>
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "filters/remap/time_remapper.h"
#include "graph/debug.h"
#include "graph/pin_lookup.h"

// Works a DV tape device and its decoder: finds the TV standard, seeks the tape, turns timecodes
// into milliseconds, reads the decoded picture size and splices a time remapper into a running
// capture path. The three atomics link the calls. GetDVFrameRate and GetTapeFrameDuration store
// what they learn, SeekTapeToTimecode and ShowDVDecoderPage use it later, so the detecting calls
// have to come first.
std::atomic<int> dvStandard{0};
// Whole milliseconds per frame, 33 or 40, and 0 until GetTapeFrameDuration has got past its tape
// check.
std::atomic<int> dvFrameDuration{0};
std::atomic<int> dvDisplayResolution{0};

namespace {

// Codes of the transport the DV kind sends and reads (IAMExtTransport's numbering).
constexpr LONG kMediaNotPresent = 5023;
constexpr LONG kRawCommand = 5016;
constexpr LONG kInputSignal = 5036;
constexpr LONG kSignal525_60_SD = 5038;
constexpr LONG kSignal525_60_SDL = 5039;
constexpr LONG kSignal625_50_SD = 5040;
constexpr LONG kSignal625_50_SDL = 5041;

// Two decimal digits of a BCD byte.
int FromBcd(DWORD byte) { return static_cast<int>((byte >> 4 & 0xF) * 10 + (byte & 0xF)); }

}  // namespace

// A null device, a failed query or any rate other than ED_RATE_25 counts as NTSC. Only dvStandard
// is updated; dvFrameDuration keeps its earlier value.
int GetDVFrameRate(IAMExtDevice* device) {
  LONG rate = 0;
  if (device != nullptr && SUCCEEDED(device->GetCapability(ED_DEVCAP_NORMAL_RATE, &rate, nullptr)) &&
      rate == ED_RATE_25) {
    dvStandard = kDVStandardPAL;
    return 25;
  }
  dvStandard = kDVStandardNTSC;
  return 29;
}

int GetTapeFrameDuration(IAMExtTransport* transport) {
  if (transport == nullptr) return -1;
  LONG medium = 0;
  // Leaves before the shared state is touched, so a missing tape keeps the last standard and
  // duration.
  if (SUCCEEDED(transport->GetStatus(ED_MEDIA_TYPE, &medium)) && medium == kMediaNotPresent) return kNoTapeCode;
  LONG signal = 0;
  const HRESULT hr = transport->GetTransportBasicParameters(kInputSignal, &signal, nullptr);
  switch (signal) {
    case kSignal525_60_SD:
    case kSignal525_60_SDL:
      dvStandard = kDVStandardNTSC;
      dvFrameDuration = 33;
      break;
    case kSignal625_50_SD:
    case kSignal625_50_SDL:
      dvStandard = kDVStandardPAL;
      dvFrameDuration = 40;
      break;
    default:
      // An unrecognised signal, including the 0 left by a failed query, sets 33 ms but leaves
      // dvStandard alone.
      dvFrameDuration = 33;
      break;
  }
  return FAILED(hr) ? -1 : dvFrameDuration.load();
}

// Builds the eight-byte raw command that sends the tape to a track. On false, *command is left
// unchanged.
bool TimecodeTrackCommand(int hours, int minutes, int seconds, int frames, int standard, int frameDuration,
                          std::vector<BYTE>* command) {
  // Every field is compared unsigned, so a negative one is out of range too.
  if (standard == kDVStandardPAL && static_cast<unsigned>(frames) > 25) return false;
  if (standard == kDVStandardNTSC && static_cast<unsigned>(frames) > 30) return false;
  // Catches a standard that is neither PAL nor NTSC, which passes both checks above.
  if (static_cast<unsigned>(frames) > 30) return false;
  if (static_cast<unsigned>(hours) > 23 || static_cast<unsigned>(minutes) > 59 || static_cast<unsigned>(seconds) > 59) {
    return false;
  }
  long track;
  if (frameDuration == 40) {
    // At 25 frames a second, 1 minute is 1500 frames, times 24 gives 36000 (0x8CA0), sent low byte
    // first as A0 8C 00.
    track = ((minutes * 60L + seconds) * 25 + frames) * 24;
  } else {
    // Drop-frame count: each minute has 1800 - 2 frames, and every tenth minute gets its 2 back.
    // Ten minutes give 17980 + 2 = 17982 frames, times 20 is 359640.
    track = (1798L * minutes + 2L * (minutes / 10) + 30L * seconds + frames) * 20;
  }
  *command = {0x00, 0x20, 0x52, 0x20, static_cast<BYTE>(track & 0xFF), static_cast<BYTE>(track >> 8 & 0xFF),
              static_cast<BYTE>(track >> 16 & 0xFF), 0xFF};
  return true;
}

HRESULT SeekTapeToTimecode(int hours, int minutes, int seconds, int frames, IAMExtTransport* transport) {
  std::vector<BYTE> command;
  if (!TimecodeTrackCommand(hours, minutes, seconds, frames, dvStandard, dvFrameDuration, &command)) return E_FAIL;
  if (transport == nullptr) return E_POINTER;
  // The raw command travels in the buffer itself; the length word holds its size.
  BYTE buffer[64] = {};
  std::memcpy(buffer, command.data(), command.size());
  LONG length = static_cast<LONG>(command.size());
  return transport->GetTransportBasicParameters(kRawCommand, &length, reinterpret_cast<LPOLESTR*>(buffer));
}

// Each byte holds two decimal digits, hours highest. 0x01020304 at 40 ms is 1:02:03 plus 4 frames:
// 3723000 + 160 = 3723160.
int TimecodeToMs(DWORD bcd, int frameDuration) {
  const int hours = FromBcd(bcd >> 24), minutes = FromBcd(bcd >> 16), seconds = FromBcd(bcd >> 8), frames = FromBcd(bcd);
  return ((hours * 60 + minutes) * 60 + seconds) * 1000 + frames * frameDuration;
}

// An unknown resolution leaves both outputs untouched, and an unknown standard leaves *height
// untouched, so callers should preset them. Half size in PAL gives 360 x 288.
void DVFrameSize(int resolution, int standard, int* width, int* height) {
  int w, pal, ntsc;
  switch (resolution) {
    case DVRESOLUTION_FULL:
      w = 720, pal = 576, ntsc = 480;
      break;
    case DVRESOLUTION_HALF:
      w = 360, pal = 288, ntsc = 240;
      break;
    case DVRESOLUTION_QUARTER:
      w = 180, pal = 144, ntsc = 120;
      break;
    case DVRESOLUTION_DC:
      w = 88, pal = 72, ntsc = 60;
      break;
    default:
      return;
  }
  *width = w;
  if (standard == kDVStandardPAL) *height = pal;
  if (standard == kDVStandardNTSC) *height = ntsc;
}

HRESULT ShowDVDecoderPage(HWND owner, int* width, int* height, bool show, IGraphBuilder* graph) {
  if (width == nullptr || height == nullptr) return E_POINTER;
  if (graph == nullptr) return E_POINTER;
  ATL::CComPtr<IBaseFilter> decoder;
  HRESULT hr = graph->FindFilterByName(L"DV Video Decoder", &decoder);
  if (FAILED(hr) || decoder == nullptr) return FAILED(hr) ? hr : E_FAIL;
  if (show) {
    ATL::CComPtr<ISpecifyPropertyPages> pages;
    CAUUID list = {0, nullptr};
    if (SUCCEEDED(decoder->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages))) &&
        SUCCEEDED(pages->GetPages(&list))) {
      FILTER_INFO info = {};
      decoder->QueryFilterInfo(&info);
      // QueryFilterInfo hands out a counted reference to the graph, which would leak if not
      // released here.
      if (info.pGraph != nullptr) info.pGraph->Release();
      IUnknown* object = decoder;
      // The property frame is modal, so the size read below already reflects what the user chose.
      OleCreatePropertyFrame(owner, 0, 0, info.achName, 1, &object, list.cElems, list.pElems, 0, 0, nullptr);
      CoTaskMemFree(list.pElems);
    }
  }
  ATL::CComPtr<IIPDVDec> display;
  hr = decoder->QueryInterface(IID_IIPDVDec, reinterpret_cast<void**>(&display));
  if (FAILED(hr)) return hr;
  int resolution = 0;
  hr = display->get_IPDisplay(&resolution);
  if (FAILED(hr)) return hr;
  dvDisplayResolution = resolution;
  DVFrameSize(resolution, dvStandard, width, height);
  return hr;
}

// Inserts the remapper between the capture pin and whatever it feeds. The device must already be
// connected, since an existing link is cut and rejoined.
HRESULT AddDVTimeRemapper(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IBaseFilter* device) {
  if (builder == nullptr || graph == nullptr || device == nullptr) return E_POINTER;
  ATL::CComPtr<IPin> pin;
  if (FAILED(builder->FindPin(device, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, FALSE, 0, &pin)) ||
      pin == nullptr) {
    // The smart pointer has to be empty before its address is passed out again.
    pin.Release();
    if (FAILED(GetConnectedPin(device, PINDIR_OUTPUT, &pin)) || pin == nullptr) {
      DebugLine("no capture pin");
      return E_FAIL;
    }
  }
  ATL::CComPtr<IPin> peer;
  pin->ConnectedTo(&peer);
  if (peer != nullptr) {
    PIN_INFO info = {};
    if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter != nullptr) {
      ATL::CComPtr<IBaseFilter> next;
      // Attach takes over the reference QueryPinInfo already added, so no further AddRef is made.
      next.Attach(info.pFilter);
      if (GetFilterName(next).find(L"Smart Tee") != std::wstring::npos) {
        ATL::CComPtr<IPin> teeCapture;
        if (SUCCEEDED(next->FindPin(L"Capture", &teeCapture)) && teeCapture != nullptr) {
          // With a Smart Tee behind the device, the splice moves to the tee's capture branch,
          // leaving its preview branch unaffected.
          pin = teeCapture;
        } else {
          DebugLine("cant find smart tee capture pin");
        }
      }
    }
  }
  ATL::CComPtr<IPin> downstream;
  // Disconnect frees only the pin it is given, so both ends of the link need their own call.
  if (FAILED(pin->ConnectedTo(&downstream)) || downstream == nullptr || FAILED(graph->Disconnect(pin)) ||
      FAILED(graph->Disconnect(downstream))) {
    DebugLine("cant disconnect");
    return E_FAIL;
  }
  HRESULT hr = S_OK;
  auto* remapper = new (std::nothrow) CTimeRemapper(NAME("zel_TimeRemapper"), nullptr, &hr);
  ATL::CComPtr<IBaseFilter> filter;
  if (remapper == nullptr || FAILED(hr) ||
      FAILED(remapper->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) {
    // No reference was obtained, so the object is deleted directly rather than released.
    delete remapper;
    graph->Connect(pin, downstream);
    return E_FAIL;
  }
  ATL::CComPtr<IPin> in, out;
  // ConnectDirect adds no intermediate filters, so the remapper sits exactly between the two pins.
  bool linked = SUCCEEDED(graph->AddFilter(filter, L"zel_TimeRemapper")) &&
                SUCCEEDED(GetUnconnectedPin(filter, PINDIR_INPUT, &in)) && SUCCEEDED(graph->ConnectDirect(pin, in, nullptr));
  if (linked && (FAILED(GetUnconnectedPin(filter, PINDIR_OUTPUT, &out)) || FAILED(graph->ConnectDirect(out, downstream, nullptr)))) {
    DebugLine("can't reconnect to mux");
    linked = false;
  }
  if (!linked) {
    // The stream reaches the file as before, without the remapper.
    graph->RemoveFilter(filter);
    // The remapper leaves the graph first because pin may already be joined to its input. The
    // caller gets E_FAIL even when the old link is restored.
    graph->ConnectDirect(pin, downstream, nullptr);
    return E_FAIL;
  }
  return S_OK;
}
