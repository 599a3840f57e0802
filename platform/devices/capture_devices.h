// capture_devices.h — the devices of the video and audio input categories: the machine's own
// (V4L2 cameras, PulseAudio sources or, without a server, ALSA capture devices) and the
// virtual ones the control surface adds, all made as the one capture source filter.
//
// Owned by the process: one table of virtual devices, guarded by its own mutex; the device
// providers of the two categories read it on the enumerating thread. Scripts of a device are
// changed under WaitLock() (see capture_source.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devices/capture_source.h"

namespace zel_platform {

// Adds a virtual device (replacing one of the same friendly name); its display name is
// "@device:pnp:\\?\zel#virtual#<name>" and, unless hasDevicePath is false, that is its
// "DevicePath" too. While its script says busy, binding the moniker fails.
void AddVirtualCaptureDevice(CaptureDeviceSpec spec, bool hasDevicePath);
bool RemoveVirtualCaptureDevice(const std::wstring& friendlyName);
void RemoveAllVirtualCaptureDevices();
// The script of a virtual device; null when there is none of that name.
std::shared_ptr<DeviceScript> VirtualDeviceScript(const std::wstring& friendlyName);
// Sets a device lost or back, telling each of its live filters.
bool SetVirtualDeviceLost(const std::wstring& friendlyName, bool lost);
// Leaves the machine's own devices out of the categories while set (read on each listing).
void SetMachineCaptureDevicesHidden(bool hidden);

// The lavfi graph of a virtual webcam (a test pattern with each frame's number drawn in) and
// of a virtual microphone (a sine tone of spec.device Hz).
std::string VirtualWebcamUrl(const CaptureDeviceSpec& spec, const CaptureFormat& f);
std::string VirtualMicrophoneUrl(const CaptureDeviceSpec& spec, const CaptureFormat& f);
// The webcam's pattern with its frame number as 16 black or white cells across the top twelfth
// of the picture (at least 8 rows), most significant bit on the left: a number a test reads
// back exactly after a lossy codec.
std::string VirtualNumberedWebcamUrl(const CaptureDeviceSpec& spec, const CaptureFormat& f);

}  // namespace zel_platform
