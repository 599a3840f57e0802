// media_encoders.h — the platform's compressors on libavcodec: the filters listed in the
// system device enumerator's video and audio compressor categories (each with "FriendlyName"
// and "CLSID"), bound by name for exports and captures.
//
// What they do:
// - Video compressors take uncompressed RGB24 / RGB32 (FORMAT_VideoInfo, bottom-up or
//   top-down) and emit what the codec produced, typed as media_types.h types a codec (its
//   FOURCC subtype, FORMAT_VideoInfo with biCompression = the FOURCC and the codec's setup
//   data after the header). Audio compressors take PCM (8, 16, 24, 32 bits or float) and emit
//   the codec's wave format tag with FORMAT_WaveFormatEx and the setup data as extra bytes;
//   the input is resampled to the chosen rate and channel count. The output types are read
//   from an opened codec, so the AVI Mux and the decoders understand them as they are.
// - The output pin answers IAMStreamConfig: audio lists every rate, channel count and bit
//   rate the codec opens with (also before any connection); video lists the one format it
//   makes of the connected input. SetFormat picks one (null goes back to the default); on a
//   connected pin of a stopped filter it reconnects the pin through the graph, so the new
//   format is the connection's; on a running one it answers VFW_E_NOT_STOPPED.
// - Video output pins also answer IAMVideoCompression (key-frame rate, quality, GetInfo);
//   the settings take effect when streaming starts.
// - The filter answers ISpecifyPropertyPages with the compressor settings page.
// - Samples keep their times: video frames are timed by their input frame, audio packets by
//   the count of samples since the first timed input. End of stream drains the codec first.
//
// Threads and locks: the transform filter's locks (m_csFilter for state and connections,
// m_csReceive around streaming). m_settingsLock guards the chosen format and the compression
// settings, which any thread may change; the streaming thread reads them when streaming starts.
// The codec state is touched only on the streaming thread and in Start/StopStreaming.
#pragma once

#include <dshow.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include "base/transfrm.h"
#include "dshow/filters/encode/audio_encoder_core.h"

struct AVCodecContext;
struct AVFrame;
struct SwsContext;

namespace zel_platform {

// One compressor: registered in its category when this FFmpeg build has the encoder.
struct EncoderSpec {
  const wchar_t* friendlyName;
  CLSID clsid;
  bool video;
  const char* codecName;  // FFmpeg's encoder name
};

// The page CLSID that every compressor's ISpecifyPropertyPages names.
extern const CLSID CLSID_CompressorSettingsPage;

// The compressor of that friendly name among the platform's own; null when there is none or
// this FFmpeg build lacks its encoder.
const EncoderSpec* EncoderSpecNamed(const std::wstring& friendlyName);

class MediaEncoder;

class EncoderOutputPin : public CTransformOutputPin, public IAMStreamConfig, public IAMVideoCompression {
 public:
  EncoderOutputPin(MediaEncoder* filter, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAMStreamConfig
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override;
  STDMETHODIMP GetNumberOfCapabilities(int* piCount, int* piSize) override;
  STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

  // IAMVideoCompression
  STDMETHODIMP put_KeyFrameRate(LONG KeyFrameRate) override;
  STDMETHODIMP get_KeyFrameRate(LONG* pKeyFrameRate) override;
  STDMETHODIMP put_PFramesPerKeyFrame(LONG PFramesPerKeyFrame) override;
  STDMETHODIMP get_PFramesPerKeyFrame(LONG* pPFramesPerKeyFrame) override;
  STDMETHODIMP put_Quality(double Quality) override;
  STDMETHODIMP get_Quality(double* pQuality) override;
  STDMETHODIMP put_WindowSize(DWORDLONG WindowSize) override;
  STDMETHODIMP get_WindowSize(DWORDLONG* pWindowSize) override;
  STDMETHODIMP GetInfo(LPWSTR pszVersion, int* pcbVersion, LPWSTR pszDescription, int* pcbDescription,
                       LONG* pDefaultKeyFrameRate, LONG* pDefaultPFramesPerKey, double* pDefaultQuality,
                       LONG* pCapabilities) override;
  STDMETHODIMP OverrideKeyFrame(LONG FrameNumber) override;
  STDMETHODIMP OverrideFrameSize(LONG FrameNumber, LONG Size) override;

 private:
  MediaEncoder* m_encoder;
};

class MediaEncoder : public CTransformFilter, public ISpecifyPropertyPages {
  friend class EncoderOutputPin;

 public:
  MediaEncoder(LPUNKNOWN outer, HRESULT* phr, const EncoderSpec& spec);
  ~MediaEncoder() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pPages) override;

  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;

  // The settings a codec is opened with (public for the helpers in the .cpp file).
  struct Settings {
    // video
    int width = 0, height = 0;
    REFERENCE_TIME frameTime = 0;
    LONG bitRate = 0;    // 0: quality decides
    LONG keyFrameRate = -1;
    double quality = -1;
    // audio
    int sampleRate = 0, channels = 0;
    LONG audioBitRate = 0;
  };

 private:
  // The output types this filter offers now: the chosen format, else the default one for the
  // connected input (video: empty without an input connection).
  bool DefaultOutputType(CMediaType* out);
  bool ChosenOrDefault(CMediaType* out);
  // The settings for an output type (with the compression settings).
  bool SettingsFor(const CMediaType& output, Settings* s);
  // IAMStreamConfig::SetFormat behind the pin.
  HRESULT ChooseFormat(const AM_MEDIA_TYPE* pmt);

  HRESULT EncodeFrame(AVFrame* frame);  // video; null: drain
  HRESULT DeliverSample(const uint8_t* data, int size, REFERENCE_TIME start, REFERENCE_TIME stop, bool key);
  AudioEncoderCore::PacketFn AudioOut();
  void CloseCodec();

  const EncoderSpec m_spec;

  CCritSec m_settingsLock;
  CMediaType m_chosen;           // guarded by m_settingsLock; GUID_NULL major type: none chosen
  LONG m_keyFrameRate = -1;      // guarded by m_settingsLock; -1: the codec's default
  double m_quality = -1;         // guarded by m_settingsLock; -1: the default quality

  // Streaming state (streaming thread, Start/StopStreaming).
  AVCodecContext* m_codec = nullptr;  // video
  AVFrame* m_frame = nullptr;
  SwsContext* m_scaler = nullptr;
  int64_t m_nextPts = 0;              // video: the next frame number
  AudioEncoderCore m_audio;           // audio
  bool m_firstOut = true;
};

}  // namespace zel_platform
