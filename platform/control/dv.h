// control/dv.h — the DV part of the control surface: add virtual DV camcorders and tape decks
// to the video input category, put tapes in them (made with FFmpeg's DV encoder, or loaded
// from a DV or DV-in-AVI file), script them (busy, lost and back) and look at what they saw:
// the transport modes and AV/C commands sent, the head's position and what is on the tape.
//
// Implemented in platform/control/dv.cpp on top of platform/devices/dv_*. Any thread may call
// these; a change reaches a streaming device at its next frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#ifndef ZEL_CONTROL_API
#define ZEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace zel_control {

enum class DvKind { kCamera, kDeck, kUnknown };

struct VirtualDvDevice {
  std::wstring name = L"DV Camcorder";
  DvKind kind = DvKind::kDeck;
  bool pal = true;  // 625/50 at 25 frames a second; else 525/60 at 29.97
  // Which of the external-device interfaces the device's filter answers.
  bool extDevice = true;
  bool extTransport = true;
  bool timecodeReader = true;
  // A USB device: one output listing (DV video, interleaved, DV video, interleaved), the type
  // chosen through IAMStreamConfig.
  bool usb = false;
  // The transport cannot read the tape's signal (its frame duration is unknown).
  bool signalUnreadable = false;
};

// Adding a device of a name already present replaces it (without a tape).
ZEL_CONTROL_API void AddVirtualDvDevice(const VirtualDvDevice& device);
ZEL_CONTROL_API bool RemoveVirtualDvDevice(const std::wstring& name);
ZEL_CONTROL_API void RemoveAllVirtualDvDevices();

// A whole DIF frame (144,000 bytes at 625/50, 120,000 at 525/60).
using DvFrameBytes = std::vector<uint8_t>;

// `count` DV frames of the device's system numbered first, first + 1 ... (the number drawn as
// 16 black or white cells across the top twelfth of the picture, most significant bit on the
// left), with a 1 kHz tone. Empty with the reason in *error when FFmpeg cannot make them.
ZEL_CONTROL_API std::vector<DvFrameBytes> MakeDvFrames(bool pal, int first, int count, std::string* error = nullptr);
// Puts a tape of `frames` numbered frames (from 0) into the device, the head at its start.
// False when there is no such device or the frames cannot be made.
ZEL_CONTROL_API bool InsertMadeDvTape(const std::wstring& name, int frames, std::string* error = nullptr);
// Puts the DV frames of a file (raw DV, or DV in AVI) into the device as its tape; false when
// the file holds none of the device's system.
ZEL_CONTROL_API bool InsertDvTapeFromFile(const std::wstring& name, const std::string& path,
                                          std::string* error = nullptr);
// Puts an empty tape in (a blank cassette to record on).
ZEL_CONTROL_API bool InsertBlankDvTape(const std::wstring& name);
ZEL_CONTROL_API bool EjectDvTape(const std::wstring& name);

// Another program holds the device (binding its moniker fails) or lets it go.
ZEL_CONTROL_API bool SetDvDeviceBusy(const std::wstring& name, bool busy);
// Lost (true) or back: EC_DEVICE_LOST (param2 0 or 1) into the graph of each live filter of
// the device; a lost device streams nothing until it is back.
ZEL_CONTROL_API bool SetDvDeviceLost(const std::wstring& name, bool lost);

// Every IAMExtTransport::put_Mode the device got, in order; cleared by ClearDvDeviceLog.
ZEL_CONTROL_API std::vector<long> DvModesSent(const std::wstring& name);
// Every raw AV/C command (GetTransportBasicParameters' raw-command parameter), in order.
ZEL_CONTROL_API std::vector<std::vector<uint8_t>> DvCommandsSent(const std::wstring& name);
ZEL_CONTROL_API void ClearDvDeviceLog(const std::wstring& name);

// The frame under the head now; -1 without a tape.
ZEL_CONTROL_API int64_t DvTapePosition(const std::wstring& name);
ZEL_CONTROL_API bool SeekDvTape(const std::wstring& name, int64_t frame);
// What the tape holds now (frames recorded onto it included).
ZEL_CONTROL_API std::vector<DvFrameBytes> DvTapeFrames(const std::wstring& name);

}  // namespace zel_control
