// asf_writer.h — the "WM ASF Writer" stock filter (CLSID_WMAsfWriter): encodes its inputs as a
// Windows Media profile says and writes them into an ASF file with FFmpeg's ASF muxer.
//
// What it does:
// - IConfigAsfWriter: ConfigureFilterUsingProfile checks that every stream of the profile can
//   be encoded here (else the codec's NS_E_..._CODEC_NOT_INSTALLED, and the old configuration
//   stays) and makes one input pin per stream, "Video Input 01", "Audio Input 01" ... in the
//   profile's order. It is refused while the filter runs or an input is connected.
//   GetCurrentProfile hands out a copy. The writer starts with DefaultWriterProfile (one video,
//   one audio). Profiles by ID or GUID are not kept here (E_NOTIMPL); the index mode is kept
//   (FFmpeg's muxer writes its index either way).
// - IFileSinkFilter: the file name (no media type needed). IServiceProvider answers
//   IID_IWMWriterAdvanced / IID_IWMWriterAdvanced2 with the writer's advanced interface, which
//   keeps the live-source flag, the sync tolerance and the sinks added; RemoveSink(NULL) also
//   detaches the file output, and a writer without it writes no file.
// - Sinks (a network or push sink, any IWMWriterSink): when a run starts with sinks added, the
//   streams are also muxed into a live ASF stream (asf_live_stream.h), beside the file or
//   alone. Every sink gets OnHeader once, then OnDataUnit for each data packet, then
//   OnEndWriting when the streams end or the writer stops. A sink added during such a run gets
//   the header at once and the packets from then on; a run that started without sinks makes
//   no live stream. A removed sink gets nothing more. Sinks are called on the streaming
//   threads (and on the thread that stops the writer): they must not block.
// - Inputs take uncompressed RGB24/RGB32 video and PCM audio (asf_stream_encoder.h). Only
//   connected inputs become streams of the file. The file is opened (and its header written)
//   when the filter leaves Stopped; Pause fails when there is a file output but no name, or the
//   file cannot be made. When every connected input has had end of stream the encoders are
//   drained, the file is finished, and EC_COMPLETE is posted (at Run when that happens while
//   paused). Stop finishes a file that is not finished yet, so it is always readable.
// - Counts as a renderer (IAMFilterMiscFlags).
//
// Threads and locks: m_lock is the filter lock (state, pins, configuration, file name).
// m_streamLock guards the muxer, the encoders and the end-of-stream state; each input's
// streaming thread takes it around each sample, and Pause/Stop take it (after m_lock) to open
// and finish the file. The advanced interface's records have a mutex of their own.
#pragma once

#include <dshowasf.h>
#include <servprov.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/amfilter.h"
#include "wmf/asf_live_stream.h"
#include "wmf/asf_stream_encoder.h"
#include "wmf/wm_profile.h"

struct AVFormatContext;

namespace zel_platform {

class AsfWriter;

class AsfWriterInputPin : public CBaseInputPin {
 public:
  AsfWriterInputPin(AsfWriter* filter, HRESULT* phr, const std::wstring& name, const ProfileStream& stream,
                    size_t index);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;

  const ProfileStream& Stream() const { return stream_; }

 private:
  AsfWriter* writer_;
  const ProfileStream stream_;
  const size_t index_;
};

// What IWMWriterAdvanced2 records for the graphs that configure it.
class AsfWriterAdvanced : public ComObject<IWMWriterAdvanced2> {
 public:
  STDMETHODIMP GetSinkCount(DWORD* pcSinks) override;
  STDMETHODIMP GetSink(DWORD dwSinkNum, IWMWriterSink** ppSink) override;
  STDMETHODIMP AddSink(IWMWriterSink* pSink) override;
  STDMETHODIMP RemoveSink(IWMWriterSink* pSink) override;
  STDMETHODIMP WriteStreamSample(WORD, QWORD, DWORD, QWORD, DWORD, INSSBuffer*) override { return E_NOTIMPL; }
  STDMETHODIMP SetLiveSource(BOOL fIsLiveSource) override;
  STDMETHODIMP IsRealTime(BOOL* pfRealTime) override;
  STDMETHODIMP GetWriterTime(QWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetStatistics(WORD, WM_WRITER_STATISTICS*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSyncTolerance(DWORD msWindow) override;
  STDMETHODIMP GetSyncTolerance(DWORD* pmsWindow) override;
  STDMETHODIMP GetInputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE*, BYTE*, WORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetInputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*, WORD) override { return E_NOTIMPL; }

  bool FileOutput();
  bool LiveSource();
  std::vector<ATL::CComPtr<IWMWriterSink>> Sinks();

  // The live stream of a run: its header (kept for sinks added later), its packets, its end.
  void BeginLive(const std::string& header);
  void DeliverLive(const std::vector<std::string>& packets);
  void EndLive();

 private:
  std::mutex lock_;
  std::string liveHeader_;                          // guarded by lock_; empty: no live stream
  std::vector<ATL::CComPtr<IWMWriterSink>> sinks_;  // guarded by lock_
  bool fileOutput_ = true;                          // guarded by lock_
  bool live_ = false;                               // guarded by lock_
  DWORD syncTolerance_ = 3000;                      // guarded by lock_; the runtime's default
};

class AsfWriter : public CBaseFilter,
                  public IConfigAsfWriter,
                  public IFileSinkFilter,
                  public IServiceProvider,
                  public IAMFilterMiscFlags {
  friend class AsfWriterInputPin;

 public:
  AsfWriter(LPUNKNOWN pUnk, HRESULT* phr);
  ~AsfWriter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IConfigAsfWriter
  STDMETHODIMP ConfigureFilterUsingProfileId(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentProfileId(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP ConfigureFilterUsingProfileGuid(REFGUID) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentProfileGuid(GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP ConfigureFilterUsingProfile(IWMProfile* pProfile) override;
  STDMETHODIMP GetCurrentProfile(IWMProfile** ppProfile) override;
  STDMETHODIMP SetIndexMode(BOOL bIndexFile) override;
  STDMETHODIMP GetIndexMode(BOOL* pbIndexFile) override;

  // IFileSinkFilter
  STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  // IServiceProvider
  STDMETHODIMP QueryService(REFGUID guidService, REFIID riid, void** ppv) override;

  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

 private:
  struct Track {
    size_t input;  // index of the input pin
    int stream;    // FFmpeg stream index in the file
    std::unique_ptr<AsfStreamEncoder> encoder;
    bool ended = false;
  };

  // Makes the input pins of a profile (m_lock held, no input connected).
  HRESULT BuildInputs(const ProfileData& profile);

  // With m_streamLock held.
  HRESULT OpenFileLocked();
  HRESULT FinishFileLocked();
  void FreeFileLocked();
  Track* TrackOfLocked(size_t input);
  HRESULT WritePacketLocked(Track& track, AVPacket* packet, AVRational timeBase);

  HRESULT OnSample(size_t input, IMediaSample* sample);
  HRESULT OnEndOfStream(size_t input);

  CCritSec m_lock;
  ProfileData m_profile;                                  // m_lock
  std::vector<std::unique_ptr<AsfWriterInputPin>> m_inputs;   // m_lock
  // Pins of an earlier profile: a caller may still hold one, so they live as long as we do.
  std::vector<std::unique_ptr<AsfWriterInputPin>> m_retired;  // m_lock
  std::wstring m_fileName;                                // m_lock
  BOOL m_indexMode = TRUE;                                // m_lock
  ATL::CComPtr<AsfWriterAdvanced> m_advanced;

  std::mutex m_streamLock;
  AVFormatContext* m_format = nullptr;       // the file, when there is a file output
  std::unique_ptr<AsfLiveStream> m_live;     // the live stream, when the run has sinks
  std::vector<Track> m_tracks;
  bool m_open = false;           // the outputs of this run are open
  bool m_failed = false;         // this run's file failed: samples are refused
  bool m_finished = false;       // every connected input has ended and the file is finished
  bool m_completeSent = false;   // EC_COMPLETE posted this run
};

}  // namespace zel_platform
