// capture_source.h — the one capture source filter: a device read through FFmpeg's libavdevice
// (a V4L2 camera, a PulseAudio or ALSA source, or a lavfi graph for the virtual devices), its
// frames or PCM time-stamped on the graph's clock and paced by the platform clock.
//
// Owned by whoever holds a reference (the graph, once added); made by the device monikers of
// capture_devices.cpp. The filter has a "Capture" pin and, for video devices that offer one, a
// "Preview" pin. Both pins read one device through one DeviceReader: whichever pin needs a newer
// frame reads it (waiting under the reader's mutex until the frame is due on the stream clock);
// the other takes the latest frame read. Preview samples carry no time stamps.
//
// The filter offers the pages of its settings (ISpecifyPropertyPages); a video Capture pin the
// stream format page. The Capture pin has IAMStreamConfig (the device's formats, set while stopped), IAMStreamControl
// (start and stop on the reference clock) and IAMDroppedFrames; both pins answer their category
// through IKsPropertySet.
//
// Threads: the application thread (state changes, format choice), one worker per connected pin
// (CSourceStream), and the control surface (scripts: drops, gaps, lost and back). The pacing
// state (pacing_) and the device script are guarded by the platform's
// WaitLock() so a wait on the clock wakes on every change. The reader has its own mutex
// (the opened input and the latest frame); the filter lock (m_cStateLock) guards formats and
// connections. Lock order: filter lock, reader mutex, WaitLock().
#pragma once

#include <atlbase.h>
#include <dshow.h>
#include <ocidl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/source.h"
#include "devices/analog_pin.h"
#include "devices/device_controls.h"
#include "devices/live_clock.h"
#include "devices/mixer_input_pin.h"
#include "devices/vfw_dialogs.h"
#include "dshow/stream_control.h"

namespace zel_platform {

// One format a device offers.
struct CaptureFormat {
  // Video
  int width = 0, height = 0;
  int fps = 0;
  // Audio
  int sampleRate = 0, channels = 0, bitsPerSample = 16;
};

// What a device does besides streaming, as the control surface scripts it. Guarded by
// WaitLock(); `listeners` by listenersLock.
struct DeviceScript {
  bool lost = false;
  bool busy = false;      // another program holds the device: binding it fails
  bool failOpen = false;  // the input cannot be opened (busy, failing): Pause fails
  int dropNext = 0;       // frames read and thrown away, counted as dropped
  int gapNext = 0;        // frames the device never delivers (a hole in the time stamps)
  std::mutex listenersLock;
  std::vector<class CaptureSource*> listeners;  // live filters of the device
};

struct CapturedFrame;

// Turns each picture a device captures into the bytes it delivers instead (an MPEG-2 card's
// program stream). Made when the device opens; used on the reading pin's thread under the
// reader's mutex.
class FrameEncoder {
 public:
  virtual ~FrameEncoder() = default;
  // The bytes for one bottom-up BGR24 picture; none while the encoder still holds them.
  virtual HRESULT Encode(const CapturedFrame& picture, std::vector<BYTE>* out) = 0;
};

struct CaptureDeviceSpec {
  std::wstring friendlyName;
  bool video = true;
  bool previewPin = false;
  bool streamControl = true;
  std::string inputFormat;  // libavdevice input: "lavfi", "v4l2", "pulse", "alsa"
  // The input makes each frame when asked (lavfi): its times are its own. A real device's
  // frames queue while nobody reads, so one read late is stamped with the stream time.
  bool generated = false;
  std::vector<CaptureFormat> formats;
  // The input's URL and options for a format (a lavfi graph for the virtual devices).
  std::string (*url)(const CaptureDeviceSpec& spec, const CaptureFormat& f) = nullptr;
  // The device's picture and camera settings; null: the filter has no such interface.
  std::shared_ptr<ControlTable> procAmp, camera;
  // An audio device's inputs, a pin each after the capture pin; null: none.
  std::shared_ptr<MixerInputs> mixer;
  // Capabilities GetStreamCaps lists after the formats that no pin connects with: one whose
  // format is not a WAVEFORMATEX and one with an empty format block.
  bool oddCaps = false;
  std::string device;  // the device's own name: "/dev/video0", a PulseAudio source, a lavfi pattern
  // A device whose picture follows its settings (a TV card: the input routed, the channel
  // tuned): the input's URL for a format now, and a number that changes with each change of
  // picture, upon which a streaming input opens anew. Empty: url (or device) alone.
  std::function<std::string(const CaptureFormat& f)> liveUrl;
  std::function<unsigned()> pictureGeneration;
  // Input pins of the device's analog connections (a TV card's, wired to its crossbar).
  std::vector<AnalogPinSpec> analogInputs;
  // A device that delivers a stream (MEDIATYPE_Stream of this subtype, no format block) made
  // by an encoder from its pictures; GUID_NULL: the pictures themselves.
  GUID streamSubtype = GUID_NULL;
  std::function<std::unique_ptr<FrameEncoder>(const CaptureFormat& f)> makeEncoder;
  // A video device's own sound (a TV card's), on an "Audio" capture pin after the others: a
  // second input read on its own. Null: none.
  std::shared_ptr<CaptureDeviceSpec> sound;
  // A Video for Windows device: the dialogs its driver has (VfwCaptureDialogs bits) on the
  // filter, whose class is CLSID_VfwCapture; its capture pin has no format page. 0: WDM.
  int vfwDialogs = 0;
  // A TV card's "VBI" and "CC" pins (the raw lines of the blanking interval and the caption
  // pairs of line 21, one sample a picture), with the caption text now.
  bool dataLines = false;
  std::function<std::string()> captions;
  std::shared_ptr<DeviceScript> script = std::make_shared<DeviceScript>();
};

// A CAUUID of the pages given (ISpecifyPropertyPages::GetPages), in CoTaskMemAlloc'ed memory
// the caller frees.
HRESULT HandOutPages(const std::vector<CLSID>& pages, CAUUID* out);

// A frame or a block of PCM as the pins hand it on.
struct CapturedFrame {
  long long seq = 0;        // order of reading, from 1
  long long number = 0;     // the device's frame (or first sample) number
  REFERENCE_TIME start = 0, stop = 0;  // stream time
  std::vector<BYTE> bytes;
};

class CaptureSource;
class DeviceReader;

inline bool DeliversStream(const CaptureDeviceSpec& spec) { return !IsEqualGUID(spec.streamSubtype, GUID_NULL); }

class CapturePin : public CSourceStream, public IKsPropertySet, public IAMStreamConfig, public IAMStreamControl,
                   public IAMDroppedFrames, public ISpecifyPropertyPages {
 public:
  // The lines of the blanking interval a TV card's pin delivers instead of pictures.
  enum class DataLine { kNone, kVbi, kCaptions };
  CapturePin(CaptureSource* filter, HRESULT* phr, LPCWSTR name, bool preview, bool sound,
             DataLine line = DataLine::kNone);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IKsPropertySet: AMPROPSETID_Pin / AMPROPERTY_PIN_CATEGORY, read-only.
  STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override;
  STDMETHODIMP Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData, DWORD cbPropData,
                   DWORD* pcbReturned) override;
  STDMETHODIMP QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

  // IAMStreamConfig
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override;
  STDMETHODIMP GetNumberOfCapabilities(int* piCount, int* piSize) override;
  STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

  // IAMStreamControl
  STDMETHODIMP StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) override;
  STDMETHODIMP StopAt(const REFERENCE_TIME* ptStop, BOOL bSendExtra, DWORD dwCookie) override;
  STDMETHODIMP GetInfo(AM_STREAM_INFO* pInfo) override;

  // ISpecifyPropertyPages: a video capture pin's stream format page.
  STDMETHODIMP GetPages(CAUUID* pPages) override;

  // IAMDroppedFrames
  STDMETHODIMP GetNumDropped(LONG* plDropped) override;
  STDMETHODIMP GetNumNotDropped(LONG* plNotDropped) override;
  STDMETHODIMP GetDroppedInfo(LONG lSize, LONG* plArray, LONG* plNumCopied) override;
  STDMETHODIMP GetAverageFrameSize(LONG* plAverageSize) override;

  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT CheckMediaType(const CMediaType* pMediaType) override;
  HRESULT SetMediaType(const CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

  bool IsPreview() const { return preview_; }
  // What the pin delivers: the device's pictures (or stream), or its sound.
  const CaptureDeviceSpec& Spec() const;
  HRESULT OddCaps(size_t which, AM_MEDIA_TYPE** ppmt, BYTE* pSCC);
  // A frame the reader threw away (a scripted drop), by device frame number.
  void CountDropped(long long number);

 protected:
  HRESULT FillBuffer(IMediaSample* pSamp) override;
  HRESULT OnThreadStartPlay() override;
  bool CutShortByStop(HRESULT hrFill) override;

 private:
  size_t& FormatIndex();  // under the filter lock
  DeviceReader& Reader();
  CaptureFormat CurrentFormat();
  CaptureFormat StreamingFormat();  // on the worker

  CaptureSource* source_;
  bool preview_;
  bool sound_;
  DataLine line_;
  long long lastSeq_ = 0;  // worker thread
  bool primary_ = true;    // worker thread: this pin reads the device

  StreamControlGate control_;
  std::mutex statsLock_;  // guards the counters below
  LONG delivered_ = 0;
  LONG dropped_ = 0;
  long long deliveredBytes_ = 0;
  std::vector<LONG> droppedNumbers_;
};


// IAMVideoProcAmp or IAMCameraControl (the same three calls) over a ControlTable, as a face of
// the filter: its references and QueryInterface are the filter's.
template <class I>
class ControlFace : public I {
 public:
  ControlFace(IUnknown* owner, ControlTable* table) : owner_(owner), table_(table) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return owner_->QueryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }
  STDMETHODIMP GetRange(long p, long* min, long* max, long* step, long* def, long* caps) override {
    return table_->GetRange(p, min, max, step, def, caps);
  }
  STDMETHODIMP Set(long p, long value, long flags) override { return table_->Set(p, value, flags); }
  STDMETHODIMP Get(long p, long* value, long* flags) override { return table_->Get(p, value, flags); }

 private:
  IUnknown* owner_;      // not referenced: the face lives inside it
  ControlTable* table_;  // the device's, kept alive by the filter's spec
};

class CaptureSource : public CSource, public IAMFilterMiscFlags, public ISpecifyPropertyPages {
  friend class CapturePin;
  friend class DeviceReader;

 public:
  CaptureSource(const CaptureDeviceSpec& spec, HRESULT* phr);
  ~CaptureSource() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }
  // The pages of the device's settings: picture, camera (those it has).
  STDMETHODIMP GetPages(CAUUID* pPages) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  // By identifier among all the pins, the inputs too.
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override { return CBaseFilter::FindPin(Id, ppPin); }
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  const CaptureDeviceSpec& Spec() const { return spec_; }
  // The control surface changed the device's script: a lost device posts EC_DEVICE_LOST.
  void OnLost(bool lost);

  // The pins' type for a format of one of the device's specs.
  static bool TypeOf(const CaptureDeviceSpec& spec, const CaptureFormat& f, CMediaType* mt);
  // The picture pin that reads the device: the first connected of capture, preview, VBI, CC.
  CapturePin* PrimaryPicturePin();
  // The pins that change format together with `pin`.
  std::vector<CapturePin*> PinsSharing(CapturePin* pin);

  // Reader side: blocks until the stream time reaches `due` while running; false when the
  // filter stops (or leaves Run) first. Answers the stream time now in *now.
  bool WaitForStreamTime(REFERENCE_TIME due, REFERENCE_TIME* now);
  // Blocks while the device is lost; false when the filter stops first.
  bool WaitWhileLost();
  bool Stopping();

 private:
  REFERENCE_TIME StreamTimeNow();
  // Stream time 0 on the reference clock (from Run).
  REFERENCE_TIME StartTime();

  CaptureDeviceSpec spec_;
  size_t formatIndex_ = 0;  // filter lock
  CapturePin* capture_ = nullptr;
  CapturePin* preview_ = nullptr;
  std::unique_ptr<DeviceReader> reader_;
  // The sound's own spec (a copy of spec_.sound), format and reader; sound_ null without one.
  CaptureDeviceSpec soundSpec_;
  size_t soundFormatIndex_ = 0;  // filter lock
  std::unique_ptr<DeviceReader> soundReader_;
  CapturePin* sound_ = nullptr;
  CapturePin* vbi_ = nullptr;  // the blanking-interval pins, with spec_.dataLines
  CapturePin* captions_ = nullptr;
  std::vector<std::unique_ptr<MixerInputPin>> inputs_;
  std::vector<std::unique_ptr<AnalogPin>> analogInputs_;
  std::unique_ptr<ControlFace<IAMVideoProcAmp>> procAmpFace_;
  std::unique_ptr<ControlFace<IAMCameraControl>> cameraFace_;
  std::unique_ptr<VfwDialogsFace> vfwFace_;

  LiveClock clock_;  // the graph's clock, copied at Run

  LivePacing pacing_;
};

}  // namespace zel_platform
