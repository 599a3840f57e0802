// devices.cpp — the capture-device part of the control surface (control/devices.h).
#include "control/devices.h"

#include "devices/capture_devices.h"
#include "kernel/clock.h"

namespace zel_control {

namespace {

using zel_platform::CaptureDeviceSpec;
using zel_platform::DeviceScript;

// Changes a device's script under the wait lock and wakes its streaming threads.
template <class F>
bool Script(const std::wstring& name, F change) {
  std::shared_ptr<DeviceScript> script = zel_platform::VirtualDeviceScript(name);
  if (script == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(zel_platform::WaitLock());
    change(*script);
  }
  zel_platform::NotifyWaiters();
  return true;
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
  spec.url = &zel_platform::VirtualWebcamUrl;
  if (webcam.procAmp) spec.procAmp = std::make_shared<zel_platform::ControlTable>(zel_platform::WebcamProcAmpRanges());
  if (webcam.cameraControl) {
    spec.camera = std::make_shared<zel_platform::ControlTable>(zel_platform::WebcamCameraRanges());
  }
  for (const auto& f : webcam.formats) {
    zel_platform::CaptureFormat c;
    c.width = f.width;
    c.height = f.height;
    c.fps = f.fps;
    spec.formats.push_back(c);
  }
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
  spec.device = std::to_string(microphone.toneHz);
  spec.oddCaps = microphone.oddCaps;
  if (!microphone.inputs.empty()) {
    spec.mixer = std::make_shared<zel_platform::MixerInputs>();
    for (const auto& name : microphone.inputs) {
      zel_platform::MixerSettings m;
      m.name = name;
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

bool RemoveVirtualDevice(const std::wstring& name) { return zel_platform::RemoveVirtualCaptureDevice(name); }
void RemoveAllVirtualDevices() { zel_platform::RemoveAllVirtualCaptureDevices(); }

void SetMachineDevicesHidden(bool hidden) { zel_platform::SetMachineCaptureDevicesHidden(hidden); }

bool SetDeviceLost(const std::wstring& name, bool lost) { return zel_platform::SetVirtualDeviceLost(name, lost); }

bool SetDeviceBusy(const std::wstring& name, bool busy) {
  return Script(name, [&](DeviceScript& s) { s.busy = busy; });
}

bool SetDeviceFailsToOpen(const std::wstring& name, bool fails) {
  return Script(name, [&](DeviceScript& s) { s.failOpen = fails; });
}

bool DropDeviceFrames(const std::wstring& name, int frames) {
  return Script(name, [&](DeviceScript& s) { s.dropNext += frames > 0 ? frames : 0; });
}

bool SkipDeviceFrames(const std::wstring& name, int frames) {
  return Script(name, [&](DeviceScript& s) { s.gapNext += frames > 0 ? frames : 0; });
}

}  // namespace zel_control
