// devices.cpp — the capture-device part of the control surface (control/devices.h).
#include "control/devices.h"

#include "devices/capture_devices.h"
#include "devices/tv_card.h"
#include "devices/tv_mpeg2_card.h"
#include "dshow/filters/encode/vfw_compressor.h"
#include "kernel/clock.h"

namespace zel_control {

namespace {

using zel_platform::CaptureDeviceSpec;
using zel_platform::DeviceScript;

// Changes a device's script under the wait lock and wakes its streaming threads.
template <class F>
bool Script(const std::wstring& name, F change) {
  // Holding the shared pointer keeps the script valid if the device is removed between this lookup
  // and the change.
  std::shared_ptr<DeviceScript> script = zel_platform::VirtualDeviceScript(name);
  if (script == nullptr) return false;
  {
    // The inner block ends the lock before the wake-up, so a woken thread does not find it still
    // held by this one. The change runs under the lock and must not take it again.
    std::lock_guard<std::mutex> hold(zel_platform::WaitLock());
    change(*script);
  }
  zel_platform::NotifyWaiters();
  return true;
}

// Fills in the video fields alone; the audio fields of CaptureFormat keep their defaults.
std::vector<zel_platform::CaptureFormat> CaptureFormatsOf(const std::vector<VideoFormat>& formats) {
  std::vector<zel_platform::CaptureFormat> out;
  for (const auto& f : formats) {
    zel_platform::CaptureFormat c;
    c.width = f.width;
    c.height = f.height;
    c.fps = f.fps;
    out.push_back(c);
  }
  return out;
}

}  // namespace

void AddVirtualWebcam(const VirtualWebcam& webcam) {
  CaptureDeviceSpec spec;
  spec.friendlyName = webcam.name;
  spec.video = true;
  spec.previewPin = webcam.previewPin;
  spec.streamControl = webcam.streamControl;
  spec.inputFormat = "lavfi";
  spec.generated = true;
  // Picks the function that builds the source's URL: numbered cells or the number as text.
  spec.url = webcam.numbered ? &zel_platform::VirtualNumberedWebcamUrl : &zel_platform::VirtualWebcamUrl;
  // Each webcam gets a table of its own, so a setting changed on one does not show on another.
  // With the option off the pointer is left as the spec made it.
  if (webcam.procAmp) spec.procAmp = std::make_shared<zel_platform::ControlTable>(zel_platform::WebcamProcAmpRanges());
  if (webcam.cameraControl) {
    spec.camera = std::make_shared<zel_platform::ControlTable>(zel_platform::WebcamCameraRanges());
  }
  spec.formats = CaptureFormatsOf(webcam.formats);
  // Set before the device is registered, so nobody can find it free first. The spec brings its own
  // script object, which is why it can be dereferenced here.
  spec.script->busy = webcam.busy;
  zel_platform::AddVirtualCaptureDevice(std::move(spec), webcam.devicePath);
}

void AddVirtualMicrophone(const VirtualMicrophone& microphone) {
  CaptureDeviceSpec spec;
  spec.friendlyName = microphone.name;
  spec.video = false;
  spec.streamControl = true;
  spec.inputFormat = "lavfi";
  spec.generated = true;
  spec.url = &zel_platform::VirtualMicrophoneUrl;
  // The tone travels as decimal text in the device string (440 becomes "440"), since one URL
  // function serves every virtual microphone.
  spec.device = std::to_string(microphone.toneHz);
  spec.oddCaps = microphone.oddCaps;
  if (!microphone.inputs.empty()) {
    spec.mixer = std::make_shared<zel_platform::MixerInputs>();
    for (const auto& name : microphone.inputs) {
      zel_platform::MixerSettings m;
      m.name = name;
      // Read before the push, so it is true for the first input alone: with the defaults,
      // "Microphone" is enabled and "Line In" is not.
      m.enabled = spec.mixer->inputs.empty();
      spec.mixer->inputs.push_back(m);
    }
  }
  for (const auto& f : microphone.formats) {
    zel_platform::CaptureFormat c;
    c.sampleRate = f.sampleRate;
    c.channels = f.channels;
    spec.formats.push_back(c);
  }
  spec.script->busy = microphone.busy;
  zel_platform::AddVirtualCaptureDevice(std::move(spec), true);
}

bool RemoveVirtualDevice(const std::wstring& name) {
  // The capture device removal is tried only when no TV card was removed under that name.
  return zel_platform::RemoveVirtualTvCard(name) || zel_platform::RemoveVirtualCaptureDevice(name);
}
void RemoveAllVirtualDevices() {
  zel_platform::RemoveAllVirtualCompressors();
  zel_platform::RemoveAllVirtualTvCards();
  zel_platform::RemoveAllVirtualCaptureDevices();
}

namespace {

zel_platform::CrossbarState CrossbarOf(const VirtualCrossbar& c) {
  zel_platform::CrossbarState x;
  for (const auto& p : c.inputs) x.inputs.push_back({p.type, p.related});
  for (const auto& p : c.outputs) x.outputs.push_back({p.type, p.related});
  for (size_t o = 0; o < x.outputs.size(); ++o) {
    // Needs x.inputs complete, as the default route is looked up there. With the default front
    // crossbar and no routes given, the video output takes input 0 and the audio output input 3.
    LONG in = o < c.routes.size() ? c.routes[o]
                                  : zel_platform::FirstConnector(x.inputs, zel_platform::IsVideoConnector(x.outputs[o].type));
    // A route past the last input becomes unrouted: with five inputs, 5 turns into -1. Negative
    // values pass through as they are.
    if (in >= static_cast<LONG>(x.inputs.size())) in = -1;
    x.routes.push_back(in);
  }
  return x;
}

std::vector<TvRouteCall> CallsOf(const zel_platform::CrossbarState& x) {
  std::vector<TvRouteCall> calls;
  for (const auto& c : x.calls) calls.push_back({c.output, c.input, static_cast<int>(c.state), static_cast<long>(c.result)});
  return calls;
}

// Changes a card's state under its lock; false when there is no such card.
template <class F>
bool ChangeCard(const std::wstring& name, F change) {
  // False can come from a missing card or from the change itself, whose answer is passed on. The
  // change runs with the card's lock held, so it must not call ChangeCard on the same card.
  std::shared_ptr<zel_platform::TvCardState> card = zel_platform::VirtualTvCard(name);
  if (card == nullptr) return false;
  std::lock_guard<std::mutex> hold(card->lock);
  return change(*card);
}

}  // namespace

void AddVirtualTvCard(const VirtualTvCard& card) {
  auto state = std::make_shared<zel_platform::TvCardState>();
  state->name = card.name;
  // A fresh GUID per card, so two cards do not share a medium even when their other settings are
  // equal.
  CoCreateGuid(&state->medium);
  state->hasTuner = card.tuner;
  state->hasTvAudio = card.tvAudio;
  // The front crossbar must be pushed first, because index 0 means front and 1 upstream in the
  // calls below. Without a front one, secondCrossbar has no effect.
  if (!card.crossbar.inputs.empty() || !card.crossbar.outputs.empty()) {
    state->crossbars.push_back(CrossbarOf(card.crossbar));
    if (card.secondCrossbar) state->crossbars.push_back(CrossbarOf(card.upstream));
  }
  zel_platform::TunerState& t = state->tuner;
  t.minChannel = card.minChannel;
  t.maxChannel = card.maxChannel;
  t.channel = card.channel;
  t.country = card.countryCode;
  t.tuningSpace = card.tuningSpace;
  t.stations.insert(card.stations.begin(), card.stations.end());

  CaptureDeviceSpec spec;
  spec.previewPin = card.previewPin;
  spec.streamControl = true;
  spec.procAmp = std::make_shared<zel_platform::ControlTable>(zel_platform::WebcamProcAmpRanges());
  spec.formats = CaptureFormatsOf(card.formats);
  spec.script->busy = card.busy;
  // The card's name goes along in the state, not in the spec. Both are moved from, so nothing may
  // use them after this.
  zel_platform::AddVirtualTvCard(std::move(state), std::move(spec));
}

bool GetTvCardStatus(const std::wstring& name, TvCardStatus* status) {
  if (status == nullptr) return false;
  // The whole status is filled under one hold of the card's lock, so routes, calls and channel
  // belong to the same moment. It is reset first, which leaves the lists of an absent crossbar
  // empty.
  return ChangeCard(name, [&](zel_platform::TvCardState& c) {
    *status = TvCardStatus{};
    if (!c.crossbars.empty()) {
      status->routes.assign(c.crossbars[0].routes.begin(), c.crossbars[0].routes.end());
      status->routeCalls = CallsOf(c.crossbars[0]);
    }
    if (c.crossbars.size() > 1) {
      status->upstreamRoutes.assign(c.crossbars[1].routes.begin(), c.crossbars[1].routes.end());
      status->upstreamRouteCalls = CallsOf(c.crossbars[1]);
    }
    status->channel = c.tuner.channel;
    status->countryCode = c.tuner.country;
    status->tuningSpace = c.tuner.tuningSpace;
    status->audioMode = c.audioMode;
    status->autoTunes = c.tuner.autoTunes;
    status->storedAutoTunes = c.tuner.stored;
    return true;
  });
}

bool SetTvRouteRefused(const std::wstring& name, int crossbar, int output, int input, bool refused) {
  return ChangeCard(name, [&](zel_platform::TvCardState& c) {
    // An index without a crossbar gives false, just as an unknown card does; on a card with one
    // crossbar, 1 is refused.
    if (crossbar < 0 || static_cast<size_t>(crossbar) >= c.crossbars.size()) return false;
    auto& set = c.crossbars[static_cast<size_t>(crossbar)].refused;
    // The key is output first, then input. Just this set changes: a route already in place stays.
    if (refused) {
      set.insert({output, input});
    } else {
      set.erase({output, input});
    }
    return true;
  });
}

bool SetTvCallFails(const std::wstring& name, const std::string& method, bool fails) {
  return ChangeCard(name, [&](zel_platform::TvCardState& c) {
    // The method name is stored as given and not checked here, so true tells that the card exists,
    // not that the name is known.
    if (fails) {
      c.failing.insert(method);
    } else {
      c.failing.erase(method);
    }
    return true;
  });
}

unsigned TvChannelColour(int channel) { return zel_platform::TvChannelColour(channel); }
int TvChannelToneHz(int channel) { return zel_platform::TvChannelToneHz(channel); }

namespace {

// A video device of the webcam's picture with one "Capture" pin.
CaptureDeviceSpec PatternDevice(const std::wstring& name, const std::vector<VideoFormat>& formats, bool busy) {
  // Returned unregistered, so that callers can add what sets their device apart before handing it
  // over.
  CaptureDeviceSpec spec;
  spec.friendlyName = name;
  spec.video = true;
  spec.previewPin = false;
  spec.streamControl = true;
  spec.inputFormat = "lavfi";
  spec.generated = true;
  spec.url = &zel_platform::VirtualWebcamUrl;
  spec.formats = CaptureFormatsOf(formats);
  spec.script->busy = busy;
  return spec;
}

}  // namespace

void AddVirtualVfwDevice(const VirtualVfwDevice& device) {
  CaptureDeviceSpec spec = PatternDevice(device.name, device.formats, device.busy);
  spec.vfwDialogs = device.dialogs;
  // The last argument is the one AddVirtualWebcam fills from devicePath: false here, so the
  // moniker has no "DevicePath".
  zel_platform::AddVirtualCaptureDevice(std::move(spec), false);
}

std::vector<VfwDialogShown> VfwDialogsShown() {
  std::vector<VfwDialogShown> out;
  for (const auto& r : zel_platform::VfwDialogsShown()) out.push_back({r.device, r.dialog, r.owner, r.compressor});
  return out;
}

void ClearVfwDialogsShown() { zel_platform::ClearVfwDialogsShown(); }

void SetVfwDialogHook(std::function<void(const VfwDialogShown&)> hook) {
  // An empty function must be passed on as null: wrapped in the lambda below it would look like a
  // real hook and throw std::bad_function_call when run.
  if (!hook) {
    zel_platform::SetVfwDialogHook(nullptr);
    return;
  }
  // The lambda holds its own copy of the hook, so the caller's function object may go away. What
  // the hook captured by reference must still outlive its use.
  zel_platform::SetVfwDialogHook(
      [hook](const zel_platform::VfwDialogRecord& r) { hook(VfwDialogShown{r.device, r.dialog, r.owner, r.compressor}); });
}

bool AddVirtualCompressor(const VirtualCompressor& compressor) {
  // Filled by position, so the order must follow the platform struct's fields.
  return zel_platform::AddVirtualCompressor(
      {compressor.name, compressor.codesAs, compressor.vfwDialogs, compressor.bindFails});
}

void AddVirtualMpeg2Card(const VirtualMpeg2Card& card) {
  // The card's single format becomes a one-entry list; the stream type and encoder are then set on
  // top of the plain pattern device.
  CaptureDeviceSpec spec = PatternDevice(card.name, {card.format}, card.busy);
  spec.streamSubtype = MEDIASUBTYPE_MPEG2_PROGRAM;
  spec.makeEncoder = &zel_platform::MakeProgramStreamEncoder;
  zel_platform::AddVirtualCaptureDevice(std::move(spec), true);
}

void SetMachineDevicesHidden(bool hidden) { zel_platform::SetMachineCaptureDevicesHidden(hidden); }

// Does not go through Script like the switches below, since a loss must also be announced to the
// device's filters.
bool SetDeviceLost(const std::wstring& name, bool lost) { return zel_platform::SetVirtualDeviceLost(name, lost); }

bool SetDeviceBusy(const std::wstring& name, bool busy) {
  // Capturing by reference is fine here, because Script runs the lambda before it returns.
  return Script(name, [&](DeviceScript& s) { s.busy = busy; });
}

bool SetDeviceFailsToOpen(const std::wstring& name, bool fails) {
  return Script(name, [&](DeviceScript& s) { s.failOpen = fails; });
}

bool DropDeviceFrames(const std::wstring& name, int frames) {
  // Adds to what is still pending: 3 and then 2 before any frame comes makes 5. Zero or a negative
  // number adds nothing, yet the answer is still true for a known device.
  return Script(name, [&](DeviceScript& s) { s.dropNext += frames > 0 ? frames : 0; });
}

bool SkipDeviceFrames(const std::wstring& name, int frames) {
  // Kept in a counter apart from dropNext, as skipped frames are not to be counted as dropped.
  return Script(name, [&](DeviceScript& s) { s.gapNext += frames > 0 ? frames : 0; });
}

}  // namespace zel_control
