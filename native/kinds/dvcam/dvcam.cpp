// dvcam.cpp — CDSDVCam: set-up, preview, transport, timecode and resolution (see dvcam.h).
#include "kinds/dvcam/dvcam.h"

#include <dshow.h>
#include <edevdefs.h>

#include <climits>

#include "graph/debug.h"
#include "graph/filter_binding.h"
#include "graph/filter_by_name.h"
#include "graph/graph_surgery.h"
#include "graph/media_kinds.h"
#include "kinds/dvcam/dv_device_ops.h"

namespace {

constexpr LONG kDevTypeCamera = 4996;
// Transport modes 2 and 3 send; they move nothing on the tape.
constexpr LONG kTransportMode2 = 5031;
constexpr LONG kTransportMode3 = 5029;

// Takes the pointer by reference and nulls it, so releasing twice does no harm:
// closeSubclassInstance and the destructor both go through the same members.
template <class T>
void ReleaseInterface(T*& p) {
  if (p != nullptr) {
    p->Release();
    p = nullptr;
  }
}

}  // namespace

CDSDVCam::CDSDVCam() {
  kind = kGraphDVCam;
  self = this;
}

CDSDVCam::~CDSDVCam() {
  ReleaseInterface(extDevice);
  ReleaseInterface(extTransport);
  ReleaseInterface(timecodeReader);
  ReleaseInterface(dvDevice);
}

// *type is written only for an answer the switch knows. After a failed call or an unknown answer
// it keeps its earlier value, so a caller that asks again does not lose the type it had.
HRESULT CDSDVCam::getDeviceType(int* type, IAMExtDevice* device) {
  if (type == nullptr) return E_POINTER;
  if (device == nullptr) return E_NOINTERFACE;
  LONG answer = 0;
  HRESULT hr = device->GetCapability(ED_DEVCAP_DEVICE_TYPE, &answer, nullptr);
  if (FAILED(hr)) {
    AlwaysPrint(" pIAMExtDevice->GetCapability() failed.");
    return hr;
  }
  switch (answer) {
    case 0:
      *type = kDVUnknownDevice;
      break;
    case ED_DEVTYPE_VCR:
      *type = kDVTapeDeck;
      break;
    case kDevTypeCamera:
      *type = kDVCamera;
      break;
    default:
      AlwaysPrint("GetCapability returned an unknown device type!");
      break;
  }
  return hr;
}

// The path names a capture device, not a file; null or "none" takes the DV device that
// FindDVDevice finds. Negative results are failures: -300 without a builder or device, -303
// without a preview, -1 for the other steps.
int CDSDVCam::setupDSDVCam(int flags, const WCHAR* path) {
  setRenderFlags(flags);
  audioOnly = false;
  if (captureBuilder == nullptr) {
    if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                reinterpret_cast<void**>(&captureBuilder)))) {
      captureBuilder = nullptr;
      teardown();
      return -300;
    }
    // Must come before the first RenderStream: a builder that was given no graph creates one of
    // its own.
    captureBuilder->SetFiltergraph(graphBuilder);
  }
  HRESULT hr;
  if (path != nullptr && IsNotNone(path)) {
    hr = GetDevice(kDeviceVideo, path, &dvDevice);
  } else {
    hr = FindDVDevice(&dvDevice);
  }
  if (FAILED(hr) || dvDevice == nullptr) {
    dvDevice = nullptr;
    teardown();
    return -300;
  }
  if (FAILED(graphBuilder->AddFilter(dvDevice, L"DV_Cam"))) {
    teardown();
    return -1;
  }
  DisableFfdshowForDV();
  // These interfaces are optional. A device without one leaves its pointer null, and the methods
  // that use it test for that.
  dvDevice->QueryInterface(IID_IAMExtTransport, reinterpret_cast<void**>(&extTransport));
  if (SUCCEEDED(dvDevice->QueryInterface(IID_IAMExtDevice, reinterpret_cast<void**>(&extDevice))) && extDevice != nullptr) {
    palDevice = GetDVFrameRate(extDevice) == 25;
  }
  dvDevice->QueryInterface(IID_IAMTimecodeReader, reinterpret_cast<void**>(&timecodeReader));
  // The type must be known before the tape test below, since kNoTapeCode from a camera does not
  // count as a missing tape.
  getDeviceType(&deviceType, extDevice);
  tapeFrameDuration = GetTapeFrameDuration(extTransport);
  // Only a deck's own "no medium" is no tape: an unreadable signal is not.
  if (tapeFrameDuration == kNoTapeCode && deviceType != kDVCamera) noTape = true;

  if (FAILED(captureBuilder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Interleaved, dvDevice, nullptr, nullptr))) {
    return -303;
  }
  if (FAILED(setupVideoOutput())) return -1;
  createControlInterfaces();
  audioDelivery = false;
  dvMode = kDVPreview;
  playState = kRunning;
  // Bits 8 and up hold the device type and bit 12 the missing tape. For device type 1 that is 256
  // with a tape and (16 + 1) << 8 = 4352 without one.
  return ((noTape ? 1 : 0) << 4 | deviceType) << 8;
}

void CDSDVCam::clearDownstream() {
  if (mediaControl != nullptr) mediaControl->Stop();
  RemoveDownstream(graphBuilder, dvDevice, dvDevice, 1);
  removeGrabber();
}

int CDSDVCam::setPreview() {
  if (dvDevice == nullptr) return -1;
  clearDownstream();
  getDeviceType(&deviceType, extDevice);
  if (FAILED(captureBuilder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Interleaved, dvDevice, nullptr, nullptr))) {
    AlwaysPrint("no preview");
  }
  if (vmr9Mode) insertVMR();
  if (FAILED(setupVideoOutput())) return -1;
  createControlInterfaces();
  // The capture stream went with the old pipeline, so toggleRecording and dvTransport must no
  // longer address it.
  captureStreamControl = false;
  playState = kStopped;
  dvMode = kDVPreview;
  if (mediaControl != nullptr) mediaControl->Run();
  return modeResult(kDVPreview);
}

// The result is that of Run, even for a tape device, which is stopped again straight away.
int CDSDVCam::startGraph() {
  const HRESULT hr = mediaControl != nullptr ? mediaControl->Run() : E_POINTER;
  if (deviceType != kDVCamera) {
    // A tape waits for a transport command.
    if (mediaControl != nullptr) mediaControl->Stop();
    if (extTransport != nullptr) extTransport->put_Mode(ED_MODE_STOP);
  }
  playState = kStopped;
  graphReady = true;
  startEventThread();
  return hr;
}

// Commands 0 to 5 go through the kModes table, 6 plays or freezes and 7 stops; other numbers are
// ignored with 0. The one other answer is kNoTapeCode, from a deck without a tape.
int CDSDVCam::dvTransport(int command, int argument) {
  // The deck is asked again at each command, so a tape put in or taken out since set-up is
  // noticed.
  if (deviceType == kDVTapeDeck) {
    // Only the deck's own "no medium" is no tape; a signal it cannot read is not.
    if (extTransport != nullptr) noTape = GetTapeFrameDuration(extTransport) == kNoTapeCode;
    if (noTape) return kNoTapeCode;
  }
  if (command > 7 || command < 0) return 0;
  // Without a transport there is nothing to send a command to.
  if (extTransport == nullptr) return 0;
  // Indexed by the command number, so the order is part of the interface: command 1 is ED_MODE_FF.
  // A new entry also needs the limits tested above and below to move.
  static const LONG kModes[] = {ED_MODE_REW, ED_MODE_FF, kTransportMode2, kTransportMode3, ED_MODE_STEP_REV,
                                ED_MODE_STEP_FWD};
  if (command <= 5) {
    extTransport->put_Mode(kModes[command]);
    // In preview the graph must run for the picture to follow the tape. In the file modes it is
    // left as it is.
    if (dvMode == kDVPreview && mediaControl != nullptr) mediaControl->Run();
    return 0;
  }
  if (command == 6) {
    // A nonzero argument plays the tape and 0 freezes it. A camera has no tape to move, so only
    // its graph is switched below.
    if (deviceType != kDVCamera) extTransport->put_Mode(argument != 0 ? ED_MODE_PLAY : ED_MODE_FREEZE);
    if (dvMode == kDVPreview || captureStreamControl) play(playState == kRunning ? 0.0f : 1.0f);
    return 0;
  }
  extTransport->put_Mode(ED_MODE_STOP);
  if (mediaControl != nullptr) mediaControl->Stop();
  return 0;
}

HRESULT CDSDVCam::seekToTimecode(int hours, int minutes, int seconds, int frames) {
  return SeekTapeToTimecode(hours, minutes, seconds, frames, extTransport);
}

int CDSDVCam::getTime() {
  if (timecodeReader == nullptr) return -1;
  // Any negative value, whether no tape or an unreadable signal, is asked for again at each call,
  // so a tape inserted later gets its duration.
  if (tapeFrameDuration < 0) tapeFrameDuration = GetTapeFrameDuration(extTransport);
  TIMECODE_SAMPLE sample = {};
  sample.dwFlags = ED_DEVCAP_TIMECODE_READ;
  // A failed read leaves the zeroed sample: position 0.
  timecodeReader->GetTimecode(&sample);
  return TimecodeToMs(sample.timecode.dwFrames, tapeFrameDuration);
}

float CDSDVCam::getFrameRate() {
  // Without a readable tape the device's own rate stands in, as in getMovieInfo.
  const int known = tapeFrameDuration;
  // 40 ms gives 25 frames a second and 33 ms about 30.3. The member was copied first because
  // getTime can change it from the event thread between the test and the use.
  const int duration = known > 0 ? known : (palDevice ? 40 : 33);
  return 1000.0f / static_cast<float>(duration);
}

bool CDSDVCam::getMovieInfo(jlong* info, jsize length) {
  // The duration goes into the second element, so a null or shorter array is left alone and the
  // answer is still true.
  if (info == nullptr || length < 2) return true;
  const int known = tapeFrameDuration;
  info[1] = known == kNoTapeCode ? (palDevice ? 40 : 33) : known;
  return true;
}

int CDSDVCam::toggleRecording() {
  if (captureStreamControl) {
    // From 0 the first toggle gives MAXLONGLONG: start now, with no stop in sight. The second
    // gives 0, a stop time already past, so the capture ends while the graph runs on.
    recordStopTime = recordStopTime != MAXLONGLONG ? MAXLONGLONG : 0;
    REFERENCE_TIME stop = recordStopTime;
    captureBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, nullptr, &stop, 0, 0);
    return 0;
  }
  // Without stream control, recording is switched by playing or pausing the graph as a whole.
  play(playState == kRunning ? 0.0f : 1.0f);
  return 0;
}

bool CDSDVCam::onDeviceLost(IUnknown* device, int available) {
  lastErrorCode = available != 0 ? kStatusDeviceBack : kStatusDeviceLost;
  if (available == 0 && device != nullptr && dvDevice != nullptr) {
    // The same COM object: both identities compared.
    ATL::CComPtr<IUnknown> lost, ours;
    device->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&lost));
    dvDevice->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ours));
    // The null test matters: if both queries failed, two null pointers would compare equal and
    // stop the graph for some other device.
    if (lost != nullptr && lost == ours && mediaControl != nullptr) mediaControl->Stop();
  }
  return false;
}

int CDSDVCam::setResolution() {
  if (dvDevice == nullptr) return -1;
  if (mediaControl != nullptr) mediaControl->Stop();
  graphReady = false;
  playState = kStopped;
  if (extTransport != nullptr) extTransport->put_Mode(ED_MODE_STOP);
  // This size stands when the graph holds no DV decoder, because ShowDVDecoderPage then changes
  // nothing.
  int width = 720, height = 576;
  ShowDVDecoderPage(nullptr, &width, &height, true, graphBuilder);
  jint scratch[8] = {};
  getFormatInfo(scratch, 8);
  videoWidth = width;
  videoHeight = height;
  // Comes after the new width and height are stored, so that the next bitmap is made for them.
  resetFrameBitmap();
  if (mediaControl != nullptr) mediaControl->Run();
  graphReady = true;
  // Width in the upper 16 bits, height in the lower: 720 by 576 gives 47186496.
  return width << 16 | height;
}

// The filters leave the graph while dvDevice is still valid, as it marks where the removal starts;
// only then are the references dropped.
void CDSDVCam::closeSubclassInstance() {
  if (graphBuilder != nullptr && dvDevice != nullptr) {
    RemoveDownstream(graphBuilder, dvDevice, dvDevice, 1);
    graphBuilder->RemoveFilter(dvDevice);
  }
  ReleaseInterface(extDevice);
  ReleaseInterface(extTransport);
  ReleaseInterface(timecodeReader);
  ReleaseInterface(dvDevice);
  ReleaseInterface(captureBuilder);
}
