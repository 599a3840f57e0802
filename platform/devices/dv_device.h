// dv_device.h — the virtual DV camcorders and tape decks of the video input category: one
// filter per bound device with an output "DV A/V Out" (capture category, an interleaved DV
// stream, with IAMStreamControl) and an input "DV A/V In" (frames it receives while running go
// onto the tape), and,
// as the device's script says, IAMExtDevice, IAMExtTransport and IAMTimecodeReader.
//
// A USB variant's output lists (video, interleaved, video, interleaved) and answers
// IAMStreamConfig, the type it connects with being the one chosen there (else the first).
//
// What streams out: a camera's live picture (numbered DV frames made as they come due); a
// deck's tape, frame by frame at the head's position while the transport plays (every frame
// in turn, so a late reader is not skipped ahead) or winds (the frame under the head each
// frame time); nothing while stopped, frozen or without a tape.
//
// The transport (IAMExtTransport): put_Mode drives the tape (dv_tape.h) and every mode sent is
// recorded for the control surface; GetStatus(ED_MEDIA_TYPE) answers "no medium" without a
// tape; GetTransportBasicParameters answers the input signal (525/60 or 625/50) and takes the
// AV/C absolute-track-number command that positions the tape; the timecode reader answers the
// head's position as packed BCD hh:mm:ss:ff (drop-frame counting at 29.97 Hz).
//
// Owned: the device table holds each device's state (shared_ptr, with the tape); each filter
// bound from it shares that state and is listed in it while alive, so lost and back reach it.
// Threads: the application thread (states, transport calls), the output pin's worker, the
// upstream thread that delivers to the input, the control surface. DvDeviceState::lock guards
// the state's fields; waits for the next frame go through the platform clock under WaitLock(),
// whose predicates read only atomics.
#pragma once

#include <atlbase.h>
#include <dshow.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/source.h"
#include "devices/dv_tape.h"
#include "devices/live_clock.h"

namespace zel_platform {

enum class DvDeviceKind { kCamera, kDeck, kUnknown };

class DvDevice;

struct DvDeviceState {
  // Fixed once added.
  std::wstring name;
  DvDeviceKind kind = DvDeviceKind::kDeck;
  bool pal = true;
  bool extDevice = true, extTransport = true, timecodeReader = true;
  // A USB device: its one output lists DV video and interleaved types, twice over, and takes
  // its choice through IAMStreamConfig.
  bool usb = false;
  // The input signal cannot be read (a tape of another format, a head that needs cleaning).
  bool signalUnreadable = false;

  std::atomic<bool> lost{false};
  std::mutex lock;  // guards what follows
  bool busy = false;
  std::shared_ptr<DvTape> tape;       // null: no cassette
  std::vector<long> modesSent;        // every put_Mode, in order
  std::vector<std::vector<uint8_t>> rawCommands;  // every AV/C command taken
  std::vector<DvDevice*> listeners;   // live filters of the device
};

// The table of virtual DV devices (in the video input category after the webcams).
void AddDvDevice(std::shared_ptr<DvDeviceState> state);
bool RemoveDvDevice(const std::wstring& name);
void RemoveAllDvDevices();
std::shared_ptr<DvDeviceState> FindDvDevice(const std::wstring& name);
// Lost (true) or back: EC_DEVICE_LOST into the graph of each live filter of the device.
bool SetDvDeviceLost(const std::wstring& name, bool lost);

class DvOutputPin;
class DvInputPin;

class DvDevice : public CSource, public IAMExtDevice, public IAMExtTransport, public IAMTimecodeReader,
                 public IAMFilterMiscFlags {
  friend class DvOutputPin;
  friend class DvInputPin;

 public:
  DvDevice(std::shared_ptr<DvDeviceState> state, HRESULT* phr);
  ~DvDevice() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override { return CBaseFilter::FindPin(Id, ppPin); }
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  void OnLost(bool lost);

  // IAMExtDevice
  STDMETHODIMP GetCapability(LONG Capability, LONG* pValue, double* pdblValue) override;
  STDMETHODIMP get_ExternalDeviceID(LPOLESTR* ppszData) override;
  STDMETHODIMP get_ExternalDeviceVersion(LPOLESTR* ppszData) override;
  STDMETHODIMP put_DevicePower(LONG) override { return S_OK; }
  STDMETHODIMP get_DevicePower(LONG* pPowerMode) override;
  STDMETHODIMP Calibrate(HEVENT, LONG, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_DevicePort(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_DevicePort(LONG*) override { return E_NOTIMPL; }

  // IAMExtTransport (GetCapability is shared with IAMExtDevice: both answer the device's).
  STDMETHODIMP put_MediaState(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_MediaState(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_LocalControl(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_LocalControl(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetStatus(LONG StatusItem, LONG* pValue) override;
  STDMETHODIMP GetTransportBasicParameters(LONG Param, LONG* pValue, LPOLESTR* ppszData) override;
  STDMETHODIMP SetTransportBasicParameters(LONG, LONG, LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP GetTransportVideoParameters(LONG, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetTransportVideoParameters(LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetTransportAudioParameters(LONG, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetTransportAudioParameters(LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP put_Mode(LONG Mode) override;
  STDMETHODIMP get_Mode(LONG* pMode) override;
  STDMETHODIMP put_Rate(double) override { return E_NOTIMPL; }
  STDMETHODIMP get_Rate(double*) override { return E_NOTIMPL; }
  STDMETHODIMP GetChase(LONG*, LONG*, HEVENT*) override { return E_NOTIMPL; }
  STDMETHODIMP SetChase(LONG, LONG, HEVENT) override { return E_NOTIMPL; }
  STDMETHODIMP GetBump(LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetBump(LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_AntiClogControl(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_AntiClogControl(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetEditPropertySet(LONG, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetEditPropertySet(LONG*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetEditProperty(LONG, LONG, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetEditProperty(LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_EditStart(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_EditStart(LONG) override { return E_NOTIMPL; }

  // IAMTimecodeReader
  STDMETHODIMP GetTCRMode(LONG, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetTCRMode(LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP put_VITCLine(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_VITCLine(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTimecode(PTIMECODE_SAMPLE pTimecodeSample) override;

  const std::shared_ptr<DvDeviceState>& State() const { return state_; }

 private:
  std::shared_ptr<DvTape> Tape();
  // Waits on the platform clock until clock time `deadline` (earlier when the transport or the
  // filter's state changes, so the caller looks again); while paused or lost it waits until
  // the filter runs and the device is back. False when the filter stops.
  bool WaitUntilClock(int64_t deadline);
  // The stream time at which a frame due at platform clock time `clockTime` was due.
  REFERENCE_TIME StreamTimeAt(int64_t clockTime);
  // Stream time 0 on the reference clock (from Run).
  REFERENCE_TIME ClockStart();

  std::shared_ptr<DvDeviceState> state_;
  DvOutputPin* output_ = nullptr;
  std::unique_ptr<DvInputPin> input_;

  LiveClock clock_;  // the graph's clock, copied at Run

  LivePacing pacing_;
  // Guarded by WaitLock(); read by the input's predicates.
  std::atomic<bool> flushing_{false};  // the input is being flushed
};

// The packed BCD timecode of a frame position (hh mm ss ff), frames counted at 25 Hz or, for
// 525/60, drop-frame at 29.97 Hz.
DWORD DvTimecodeOfFrame(int64_t frame, bool pal);
// The frame an absolute track number names (12 tracks a frame at 625/50, 10 at 525/60, two
// heads each).
int64_t DvFrameOfTrack(int64_t track, bool pal);

}  // namespace zel_platform
