// dv.cpp — the DV part of the control surface (control/dv.h).
#include "control/dv.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "devices/dv_device.h"
#include "devices/dv_tape.h"

namespace zel_control {

namespace {

using zel_platform::DvDeviceState;
using zel_platform::DvFrame;
using zel_platform::DvTape;

std::shared_ptr<DvDeviceState> Device(const std::wstring& name) { return zel_platform::FindDvDevice(name); }

// Swaps the tape under the device's lock; a null tape empties the device. False means only that no
// device has this name, since a tape already inside is simply replaced.
bool Insert(const std::wstring& name, std::shared_ptr<DvTape> tape) {
  std::shared_ptr<DvDeviceState> d = Device(name);
  if (d == nullptr) return false;
  std::lock_guard<std::mutex> hold(d->lock);
  d->tape = std::move(tape);
  return true;
}

// Null stands for both an unknown device and a device without a tape. The device's lock is
// released on return, so callers work on the tape outside it; their shared pointer keeps that tape
// alive even if it is ejected meanwhile.
std::shared_ptr<DvTape> TapeOf(const std::wstring& name) {
  std::shared_ptr<DvDeviceState> d = Device(name);
  if (d == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(d->lock);
  return d->tape;
}

// Made frames are kept: every test of a binary that asks for the same tape gets it at once.
std::mutex& MadeLock() {
  static std::mutex lock;
  return lock;
}
// Keyed by system (true for PAL) and frame count, so tapes of 10 and of 20 frames are separate
// entries and neither is cut from the other. Use it only with MadeLock held.
std::map<std::pair<bool, int>, std::vector<DvFrame>>& Made() {
  static std::map<std::pair<bool, int>, std::vector<DvFrame>> made;
  return made;
}

}  // namespace

void AddVirtualDvDevice(const VirtualDvDevice& device) {
  // The state is filled in completely before AddDvDevice publishes it, so no lock is needed here.
  auto state = std::make_shared<DvDeviceState>();
  state->name = device.name;
  state->kind = device.kind == DvKind::kCamera ? zel_platform::DvDeviceKind::kCamera
                : device.kind == DvKind::kDeck ? zel_platform::DvDeviceKind::kDeck
                                               : zel_platform::DvDeviceKind::kUnknown;
  state->pal = device.pal;
  state->extDevice = device.extDevice;
  state->extTransport = device.extTransport;
  state->timecodeReader = device.timecodeReader;
  state->usb = device.usb;
  state->signalUnreadable = device.signalUnreadable;
  zel_platform::AddDvDevice(std::move(state));
}

bool RemoveVirtualDvDevice(const std::wstring& name) { return zel_platform::RemoveDvDevice(name); }
void RemoveAllVirtualDvDevices() { zel_platform::RemoveAllDvDevices(); }

// The result is all or nothing: if one frame fails, those already made are dropped and the reason
// goes to error. first = 5 with count = 3 makes frames 5, 6 and 7. A count of 0 or less gives an
// empty list with no error set, so emptiness alone does not prove a failure.
std::vector<DvFrameBytes> MakeDvFrames(bool pal, int first, int count, std::string* error) {
  std::vector<DvFrameBytes> frames;
  std::string why;
  zel_platform::DvFrameMaker maker(pal);
  for (int i = 0; i < count; ++i) {
    DvFrame f;
    if (!maker.Make(first + i, &f, &why)) {
      if (error != nullptr) *error = why;
      return {};
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

bool InsertMadeDvTape(const std::wstring& name, int frames, std::string* error) {
  std::shared_ptr<DvDeviceState> d = Device(name);
  if (d == nullptr) {
    if (error != nullptr) *error = "no such DV device";
    return false;
  }
  std::vector<DvFrame> made;
  {
    // The lock is held while the frames are encoded, so a second caller asking for the same tape
    // waits and then finds it made instead of encoding it again.
    std::lock_guard<std::mutex> hold(MadeLock());
    auto& cache = Made()[{d->pal, frames}];
    // A failed attempt leaves the entry empty, so the next call tries again rather than
    // remembering the failure.
    if (cache.empty()) cache = MakeDvFrames(d->pal, 0, frames, error);
    // The tape gets a copy, so frames recorded onto it do not change the cached ones.
    made = cache;
  }
  // Empty counts as a failure only when frames were asked for; with frames = 0 the device gets a
  // blank tape.
  if (made.empty() && frames > 0) return false;
  return Insert(name, std::make_shared<DvTape>(d->pal, std::move(made)));
}

bool InsertDvTapeFromFile(const std::wstring& name, const std::string& path, std::string* error) {
  std::shared_ptr<DvDeviceState> d = Device(name);
  // why starts with the reason for a missing device, because the && below then skips ReadDvFile.
  // If the device exists, the reader supplies the reason, or the mismatch text does when the file
  // was read but is of the other system.
  std::string why = "no such DV device";
  std::vector<DvFrame> frames;
  bool pal = false;
  if (d != nullptr && zel_platform::ReadDvFile(path, &frames, &pal, &why)) {
    if (pal == d->pal) return Insert(name, std::make_shared<DvTape>(pal, std::move(frames)));
    why = "the file's DV system is not the device's";
  }
  if (error != nullptr) *error = why;
  return false;
}

bool InsertBlankDvTape(const std::wstring& name) {
  std::shared_ptr<DvDeviceState> d = Device(name);
  // The device is looked up here as well as in Insert because a blank tape still needs a system,
  // and it takes the device's.
  return d != nullptr && Insert(name, std::make_shared<DvTape>(d->pal, std::vector<DvFrame>{}));
}

// Also true when the device held no tape, since only the device has to exist.
bool EjectDvTape(const std::wstring& name) { return Insert(name, nullptr); }

bool SetDvDeviceBusy(const std::wstring& name, bool busy) {
  std::shared_ptr<DvDeviceState> d = Device(name);
  if (d == nullptr) return false;
  std::lock_guard<std::mutex> hold(d->lock);
  d->busy = busy;
  return true;
}

bool SetDvDeviceLost(const std::wstring& name, bool lost) { return zel_platform::SetDvDeviceLost(name, lost); }

std::vector<long> DvModesSent(const std::wstring& name) {
  std::shared_ptr<DvDeviceState> d = Device(name);
  if (d == nullptr) return {};
  std::lock_guard<std::mutex> hold(d->lock);
  return d->modesSent;
}

std::vector<std::vector<uint8_t>> DvCommandsSent(const std::wstring& name) {
  std::shared_ptr<DvDeviceState> d = Device(name);
  if (d == nullptr) return {};
  std::lock_guard<std::mutex> hold(d->lock);
  return d->rawCommands;
}

// Empties the lists behind both DvModesSent and DvCommandsSent; copy whichever is still needed
// first.
void ClearDvDeviceLog(const std::wstring& name) {
  std::shared_ptr<DvDeviceState> d = Device(name);
  if (d == nullptr) return;
  std::lock_guard<std::mutex> hold(d->lock);
  d->modesSent.clear();
  d->rawCommands.clear();
}

int64_t DvTapePosition(const std::wstring& name) {
  std::shared_ptr<DvTape> t = TapeOf(name);
  return t == nullptr ? -1 : t->Position();
}

// True says that a tape was there to seek, not where the head ended up; the frame number is handed
// to the tape unchecked, so use DvTapePosition to see the result.
bool SeekDvTape(const std::wstring& name, int64_t frame) {
  std::shared_ptr<DvTape> t = TapeOf(name);
  if (t == nullptr) return false;
  t->Seek(frame);
  return true;
}

std::vector<DvFrameBytes> DvTapeFrames(const std::wstring& name) {
  std::shared_ptr<DvTape> t = TapeOf(name);
  return t == nullptr ? std::vector<DvFrameBytes>{} : t->Frames();
}

}  // namespace zel_control
