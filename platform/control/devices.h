// control/devices.h — the capture-device part of the control surface: add virtual webcams and
// microphones to the video and audio input categories and script them (a device that cannot
// open, frames dropped or never delivered, lost and back).
//
// Implemented in platform/control/devices.cpp on top of platform/devices. Any thread may call
// these; a change reaches a streaming device at its next frame, and lost/back reach every live
// filter of the device at once (EC_DEVICE_LOST into its graph).
#pragma once

#include <string>
#include <vector>

#ifndef ZEL_CONTROL_API
#define ZEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace zel_control {

struct VideoFormat {
  int width = 0, height = 0, fps = 0;
};

struct AudioFormat {
  int sampleRate = 0, channels = 0;  // 16-bit PCM
};

// A webcam whose frames are FFmpeg's test pattern with each frame's number drawn in.
struct VirtualWebcam {
  std::wstring name;
  std::vector<VideoFormat> formats = {{640, 480, 30}, {320, 240, 30}, {160, 120, 15}};
  bool previewPin = true;     // a "Preview" pin beside "Capture"
  bool streamControl = true;  // IAMStreamControl on "Capture"
  bool devicePath = true;     // the moniker's property bag has "DevicePath"
  bool procAmp = true;        // IAMVideoProcAmp: every picture property
  bool cameraControl = true;  // IAMCameraControl: every camera property but roll
  bool busy = false;          // held by another program: binding the moniker fails
};

// A microphone playing a sine tone.
struct VirtualMicrophone {
  std::wstring name;
  int toneHz = 440;
  std::vector<AudioFormat> formats = {{44100, 2}, {22050, 1}};
  // Input pins with their mixers (IAMAudioInputMixer), the first enabled.
  std::vector<std::wstring> inputs = {L"Microphone", L"Line In"};
  // Two more capabilities no pin connects with: one not a WAVEFORMATEX, one with no format.
  bool oddCaps = true;
  bool busy = false;
};

// Adding a device of a name already present replaces it.
ZEL_CONTROL_API void AddVirtualWebcam(const VirtualWebcam& webcam);
ZEL_CONTROL_API void AddVirtualMicrophone(const VirtualMicrophone& microphone);
ZEL_CONTROL_API bool RemoveVirtualDevice(const std::wstring& name);
ZEL_CONTROL_API void RemoveAllVirtualDevices();

// False when there is no virtual device of that name.
// The device is lost (true) or back (false): EC_DEVICE_LOST (param2 0 or 1) into the graph of
// each of its filters; a lost device delivers nothing until it is back.
ZEL_CONTROL_API bool SetDeviceLost(const std::wstring& name, bool lost);
// Another program holds the device (true) or lets it go: binding its moniker fails meanwhile.
ZEL_CONTROL_API bool SetDeviceBusy(const std::wstring& name, bool busy);
// Opening the device fails (a device that breaks as it starts): pausing its filter fails.
ZEL_CONTROL_API bool SetDeviceFailsToOpen(const std::wstring& name, bool fails);
// The next `frames` frames are read and thrown away, counted by IAMDroppedFrames.
ZEL_CONTROL_API bool DropDeviceFrames(const std::wstring& name, int frames);
// The next `frames` frames never come (a hole in the time stamps, nothing counted).
ZEL_CONTROL_API bool SkipDeviceFrames(const std::wstring& name, int frames);

// The machine's own cameras and sound sources are left out of the two categories (true) or
// listed before the virtual devices again (false, the default), so that a test can compare a
// whole listing with the world it scripted.
ZEL_CONTROL_API void SetMachineDevicesHidden(bool hidden);

}  // namespace zel_control
