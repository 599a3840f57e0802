// avi_mux.h — the "AVI Mux" stock filter (CLSID_AviDest): interleaves video and audio streams
// into an AVI file, written by FFmpeg's AVI muxer, and hands the file's bytes downstream as a
// MEDIATYPE_Stream / MEDIASUBTYPE_Avi byte stream whose sample times are byte offsets (the
// "File writer" puts each sample where its time says).
//
// What it does:
// - Inputs "Input 01", "Input 02", ...: whenever the last one connects a new one appears.
//   Each takes video with FORMAT_VideoInfo / FORMAT_VideoInfo2 (uncompressed RGB, or any
//   compression FFmpeg knows the FOURCC or QuickTime code of), audio with FORMAT_WaveFormatEx (PCM, IEEE
//   float, or any wave format tag FFmpeg knows), or one interleaved DV stream
//   (MEDIATYPE_Interleaved / dvsd), which is written as a DV video stream whose frames keep
//   their audio.
// - Output "AVI Out". The file is begun with the first sample of a run and finished (index,
//   headers patched) when every connected input has reached end of stream; then end of
//   stream goes downstream. A run stopped before that is finished on Stop through the
//   downstream pin's IStream, since downstream has stopped taking samples by then.
// - Uncompressed bottom-up RGB is written with its rows top-down, the order FFmpeg's AVI
//   muxer declares for it, so a reader sees the picture the right way up.
// - Video packets are placed by their start time over the frame duration (a gap becomes
//   empty frames in the index); audio by the running count of its samples.
// - A compressed type is accepted only when FFmpeg's AVI muxer can write it (its header is
//   tried in memory at connection); MP4-style H.264 and HEVC go through FFmpeg's mp4toannexb
//   bitstream filters, whose start of work also checks their configuration record.
// - IConfigAviMux and IConfigInterleaving act on the file of the next run (taken when it
//   starts):
//   - master stream: the other streams' rates in their stream headers are set so that each
//     lasts as long as the master (-1: none);
//   - compatibility index: the AVI 1.0 index (idx1) is written, or (FALSE) only the OpenDML
//     one (a super index in each stream list naming that stream's standard index);
//   - mode: INTERLEAVE_NONE and INTERLEAVE_NONE_BUFFERED write samples in the order they
//     come, INTERLEAVE_CAPTURE interleaves them by time, INTERLEAVE_FULL also gathers PCM into
//     blocks of the interleave time (at most 64 MiB each; an interleave time of 0 writes PCM
//     as it comes);
//   - preroll: in the interleaving modes that much audio goes ahead of the video it belongs
//     with, and the headers' initial frames say so.
//
// - Each input answers IAMStreamControl (unless the control surface took it away, for tests of
//   a graph without it): StartAt and StopAt at a reference time (null: at once; MAXLONGLONG:
//   cancelled) decide which samples the input passes. A sample's reference time is the run's
//   start plus its start time (a sample cued while paused, before the run has a start, counts
//   from reference time 0; untimed: the latest moment, so every request already due applies); requests fall due in time order, requests for the same time in the order they
//   were made, and each one applied sends EC_STREAM_CONTROL_STOPPED / _STARTED with its cookie.
//   A video input whose first samples of a run were held back writes the first one it passes
//   as frame 0, so a file whose writing starts late starts at its beginning. The requests stay
//   across runs.
//
// Threads and locks: m_lock is the filter lock (state, connections, making pins). m_muxLock
// guards the FFmpeg context and everything the muxer writes: each input's streaming thread,
// and Stop, take it around each packet; the bytes go downstream on the thread that holds it.
// m_pinsLock guards the list of inputs, which the streaming threads copy. The settings as set
// (m_settings) are under m_lock; the run's copy, taken in Pause from Stopped with both locks
// held, and the header bytes kept for the patches are under m_muxLock.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "base/amfilter.h"

extern "C" {
#include <libavutil/rational.h>
}

struct AVBSFContext;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace zel_platform {

class AviMux;
struct AviHeaderMap;  // where the muxer's header keeps the fields patched after the trailer

// Whether the AVI Mux's inputs answer IAMStreamControl (control surface; true by default).
void SetAviMuxOffersStreamControl(bool offered);

class AviMuxInputPin : public CBaseInputPin, public IAMStreamControl {
 public:
  AviMuxInputPin(AviMux* filter, HRESULT* phr, LPCWSTR name, int index);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;

  // IAMStreamControl
  STDMETHODIMP StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) override;
  STDMETHODIMP StopAt(const REFERENCE_TIME* ptStop, BOOL bSendExtra, DWORD dwCookie) override;
  STDMETHODIMP GetInfo(AM_STREAM_INFO* pInfo) override;

  int Index() const { return m_index; }
  // A new run: nothing held back yet (the requests stay).
  void BeginRun();
  // What the input's video times are moved back by: the start of the first sample passed
  // after samples were held back this run (0 when none were).
  REFERENCE_TIME TimeOffset();

 private:
  struct Request {
    bool pending = false;
    REFERENCE_TIME time = 0;
    DWORD cookie = 0;
    uint64_t order = 0;  // when it was made, for requests due at the same time
  };
  // Applies the requests due at reference time `at`; whether the sample passes.
  bool PassesAt(REFERENCE_TIME at);

  AviMux* m_mux;
  int m_index;

  std::mutex m_controlLock;  // guards everything below: application threads and the streaming thread
  Request m_start, m_stop;
  uint64_t m_requests = 0;
  bool m_flowing = true;
  bool m_heldThisRun = false;      // a sample was held back this run
  bool m_passedThisRun = false;    // a sample passed this run
  REFERENCE_TIME m_timeOffset = 0;
};

class AviMuxOutputPin : public CBaseOutputPin {
 public:
  AviMuxOutputPin(AviMux* filter, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
};

class AviMux : public CBaseFilter, public IConfigAviMux, public IConfigInterleaving {
  friend class AviMuxInputPin;
  friend class AviMuxOutputPin;

 public:
  AviMux(LPUNKNOWN pUnk, HRESULT* phr);
  ~AviMux() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IConfigAviMux
  STDMETHODIMP SetMasterStream(LONG iStream) override;
  STDMETHODIMP GetMasterStream(LONG* pStream) override;
  STDMETHODIMP SetOutputCompatibilityIndex(BOOL fOldIndex) override;
  STDMETHODIMP GetOutputCompatibilityIndex(BOOL* pfOldIndex) override;

  // IConfigInterleaving
  STDMETHODIMP put_Mode(InterleavingMode mode) override;
  STDMETHODIMP get_Mode(InterleavingMode* pMode) override;
  STDMETHODIMP put_Interleaving(const REFERENCE_TIME* prtInterleave, const REFERENCE_TIME* prtPreroll) override;
  STDMETHODIMP get_Interleaving(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll) override;

  // Stream time 0 of the current run on the reference clock (0 until the run starts).
  REFERENCE_TIME RunStart() const { return m_runStart; }

  // The muxer's byte sink (FFmpeg callbacks, m_muxLock held).
  int WriteBytes(const BYTE* data, int size);
  long long SeekBytes(long long offset, int whence);

 private:
  struct Track {
    AviMuxInputPin* pin;
    int stream;               // FFmpeg stream index
    bool video;
    bool uncompressed;        // video: raw RGB frames, each a key frame
    bool flipRows;            // bottom-up RGB: rows reversed on the way in
    LONG rowBytes;
    LONG rows;
    REFERENCE_TIME frameTime; // video: the frame duration
    int blockAlign;           // audio
    int rate;                 // audio: samples per second
    bool pcm;                 // audio: PCM, which full interleaving gathers into blocks
    int frameSamples;         // MPEG audio: samples in a codec frame, timed by frame headers
    int blockSamples;         // WMA: samples in a block (one codec frame); 0: a block is a sample
    long long nextPts;        // video: the next free frame slot; audio: samples so far
    bool eos;
    AVBSFContext* bsf;        // makes the packets writable (MP4-style H.264/HEVC); owned
    std::vector<uint8_t> pending;  // full interleaving: PCM not yet written as a block
  };

  // The settings a run writes its file with, taken when it starts (a change acts on the next).
  struct RunSettings {
    LONG masterStream = -1;
    BOOL compatibilityIndex = TRUE;
    InterleavingMode mode = INTERLEAVE_CAPTURE;
    REFERENCE_TIME interleave = UNITS;
    REFERENCE_TIME preroll = 0;
  };

  std::vector<AviMuxInputPin*> Inputs();
  void OnInputConnected();
  bool Interleaved() const { return m_run.mode == INTERLEAVE_CAPTURE || m_run.mode == INTERLEAVE_FULL; }

  // With m_muxLock held.
  HRESULT StartLocked();
  HRESULT WritePacketLocked(int input, IMediaSample* sample);
  // Through the track's bitstream filter, then to the muxer as the interleaving mode says.
  int SendLocked(Track* t, AVPacket* pkt);
  // Full interleaving: writes the PCM gathered into blocks of the interleave time (all: the rest too).
  int FlushPendingLocked(Track* t, bool all);
  // After the trailer: what FFmpeg's muxer does not write itself (master stream, audio skew,
  // the OpenDML index in place of the legacy one).
  void PatchHeaderLocked();
  void WriteOpenDmlIndexLocked(const AviHeaderMap& map);
  HRESULT FinishLocked();
  void FreeLocked();
  Track* TrackOfLocked(int input);

  HRESULT OnEndOfStream(int input);

  CCritSec m_lock;
  AviMuxOutputPin m_output;
  std::mutex m_pinsLock;
  std::vector<AviMuxInputPin*> m_inputs;  // owned; guarded by m_pinsLock

  std::recursive_mutex m_muxLock;
  AVFormatContext* m_format = nullptr;
  AVIOContext* m_io = nullptr;
  std::vector<Track> m_tracks;
  std::vector<AVRational> m_givenTimeBase;  // per FFmpeg stream: the time base packet times use
  bool m_started = false;       // header written this run
  bool m_finished = false;      // trailer written this run
  bool m_failed = false;        // the muxer failed this run: samples are refused
  bool m_viaStream = false;     // downstream takes no samples: bytes go through its IStream
  long long m_position = 0;     // where the next bytes go
  long long m_size = 0;         // bytes in the file so far
  RunSettings m_run;            // this run's settings
  // The file's header as written and later patched: the bytes before the first packet.
  std::vector<uint8_t> m_header;
  long long m_headerEnd = -1;   // -1 while the header is being written
  // What the trailer writes from m_tailStart on (-1: not kept).
  std::vector<uint8_t> m_tail;
  long long m_tailStart = -1;

  RunSettings m_settings;  // as set through the interfaces (m_lock)
  // m_tStart as the streaming threads read it: set in Run, under m_lock like m_tStart, but
  // read by them without the filter lock (samples are cued while Run sets it).
  std::atomic<REFERENCE_TIME> m_runStart{0};
};

}  // namespace zel_platform
