// mpeg2_demux.h — the "MPEG-2 Demultiplexer" stock filter (CLSID_MPEG2Demultiplexer): splits
// an MPEG program stream, read by FFmpeg's program-stream demuxer, onto output pins that the
// application makes and maps itself.
//
// What it does:
// - IMpeg2Demultiplexer: CreateOutputPin (a new output pin of that name offering exactly that
//   media type; a name in use: E_INVALIDARG), SetOutputPinMediaType (an unconnected pin only),
//   DeleteOutputPin (an unconnected pin only). Only while stopped (VFW_E_NOT_STOPPED).
// - Each output pin answers IMPEG2StreamIdMap: MapStreamId (stream id 0xE0-0xEF video,
//   0xC0-0xDF audio, 0xBD private stream 1 with the substream id as filter value; content
//   MPEG2_PROGRAM_ELEMENTARY_STREAM: the PES payload, the elementary stream, with the PES
//   times), UnmapStreamId, EnumStreamIdMap. A stream no pin maps is dropped.
// - Transport streams (MEDIATYPE_Stream with MEDIASUBTYPE_MPEG2_TRANSPORT or
//   KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT, pushed by a digital-TV front end): on connection
//   the filter makes the pins of a broadcast graph, "PSI" and "MPE" (MPEG-2 sections, for the
//   transport information and MPE filters), on Windows 6 and later also "EPG" (sections),
//   then "Video" (MPEG-2 video, an all-zero MPEG2VIDEOINFO until the application sets the
//   type) and "Audio" (MPEG audio). Each output pin answers IMPEG2PIDMap: the payload of
//   each PID mapped with MEDIA_ELEMENTARY_STREAM goes to that pin, even while running (the
//   mapping is read again at the next packet); a PID no pin maps is dropped.
// - Input "MPEG-2 Stream": MEDIATYPE_Stream with MEDIASUBTYPE_MPEG2_PROGRAM or
//   MEDIASUBTYPE_MPEG1System, either pulled from a file source's IAsyncReader (the stream is
//   opened on connection) or pushed by a capture device (IMemInputPin; the stream is opened
//   by the demux thread from the first bytes of each run, and its end of stream ends it).
// - Pause from Stopped starts one demux thread that reads packets and delivers them to the
//   pins of their streams, times moved so the stream starts at 0; at the end of the stream
//   each mapped, connected pin gets end of stream. No seeking.
//
// Threads and locks: m_lock is the filter lock: state, the pin list, the stream maps, the
// pulled demuxer while stopped. The demux thread alone touches the demuxer while it runs; it
// works on the pins and maps that Pause copied for it. The pushed bytes go through m_pushed
// (its own lock), filled on the upstream streaming thread, drained by the demux thread. Stop
// ends the queue and decommits the allocators first (so a read or a delivery that waits gives
// up), then joins the thread. The PID maps have a lock of their own (m_pidLock), taken by the
// demux thread at each packet whose routes changed and by MapPID/UnmapPID on any thread.
#pragma once

#include <bdaiface.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/amfilter.h"
#include "dshow/filters/source/reader_demuxer.h"

namespace zel_platform {

class Mpeg2Demux;

// The bytes a pushing source delivered, until the demuxer reads them. Bounded: Push waits
// while it is full. Stop (and a flush) release every waiter.
class PushedBytes {
 public:
  void Start();                           // a new run: empty, open
  void Push(const BYTE* data, size_t n);  // upstream streaming thread
  void End();                             // end of stream: reads drain, then answer the end
  void Stop();                            // reads and pushes return at once
  void Drop();                            // a flush: what is queued goes
  // For ReaderDemuxer::OpenReads: the bytes read, or AVERROR_EOF.
  static int Read(void* opaque, uint8_t* buf, int size);

 private:
  static constexpr size_t kCapacity = 1 << 20;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<BYTE> m_bytes;  // guarded by m_lock
  bool m_ended = false;      // guarded by m_lock
  bool m_stopped = true;     // guarded by m_lock
};

class Mpeg2DemuxInputPin : public CBaseInputPin {
 public:
  Mpeg2DemuxInputPin(Mpeg2Demux* filter, CCritSec* lock, HRESULT* phr);
  ~Mpeg2DemuxInputPin() override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  // Push mode; a pulling source calls none of these.
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  // A pulled stream has no allocator to decommit.
  HRESULT Inactive() override { return Pulled() ? CBasePin::Inactive() : CBaseInputPin::Inactive(); }

  bool Pulled() const { return m_reader != nullptr; }

 private:
  Mpeg2Demux* m_demux;
  IAsyncReader* m_reader = nullptr;  // referenced while connected to a pulling source
};

class Mpeg2DemuxOutputPin : public CBaseOutputPin, public IMPEG2StreamIdMap, public IMPEG2PIDMap {
  friend class Mpeg2Demux;

 public:
  Mpeg2DemuxOutputPin(Mpeg2Demux* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, const CMediaType& type);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

  // IMPEG2StreamIdMap
  STDMETHODIMP MapStreamId(ULONG ulStreamId, DWORD MediaSampleContent, ULONG ulSubstreamFilterValue,
                           int iDataOffset) override;
  STDMETHODIMP UnmapStreamId(ULONG culStreamId, ULONG* pulStreamId) override;
  STDMETHODIMP EnumStreamIdMap(IEnumStreamIdMap** ppIEnumStreamIdMap) override;

  // IMPEG2PIDMap
  STDMETHODIMP MapPID(ULONG culPID, ULONG* pulPID, MEDIA_SAMPLE_CONTENT MediaSampleContent) override;
  STDMETHODIMP UnmapPID(ULONG culPID, ULONG* pulPID) override;
  STDMETHODIMP EnumPIDMap(IEnumPIDMap** pIEnumPIDMap) override;

 private:
  Mpeg2Demux* m_demux;
  CMediaType m_type;                  // under the filter lock
  std::vector<STREAM_ID_MAP> m_maps;  // under the filter lock
  std::vector<PID_MAP> m_pids;        // under the demux's m_pidLock
  bool m_discontinuity = true;        // demux thread: the next sample starts the stream
};

class Mpeg2Demux : public CBaseFilter, public IMpeg2Demultiplexer {
  friend class Mpeg2DemuxInputPin;
  friend class Mpeg2DemuxOutputPin;

 public:
  Mpeg2Demux(LPUNKNOWN outer, HRESULT* phr);
  ~Mpeg2Demux() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;

  // IMpeg2Demultiplexer
  STDMETHODIMP CreateOutputPin(AM_MEDIA_TYPE* pMediaType, LPWSTR pszPinName, IPin** ppIPin) override;
  STDMETHODIMP SetOutputPinMediaType(LPWSTR pszPinName, AM_MEDIA_TYPE* pMediaType) override;
  STDMETHODIMP DeleteOutputPin(LPWSTR pszPinName) override;

 private:
  // A demuxed stream's route to a pin.
  struct Route {
    int stream;                 // FFmpeg stream index
    Mpeg2DemuxOutputPin* pin;
  };
  // What a run delivers to: the connected pins and their maps, as Pause found them.
  struct Target {
    Mpeg2DemuxOutputPin* pin;
    std::vector<STREAM_ID_MAP> maps;
  };

  Mpeg2DemuxOutputPin* PinNamed(LPCWSTR name);
  // A transport stream was connected: the broadcast pins, those not there yet.
  void AddTransportPins();
  // The routes of a transport stream: each mapped PID to its pin.
  std::vector<Route> PidRoutes(const std::vector<Target>& targets);
  // Which FFmpeg stream a map names; -1: none in this stream.
  int StreamFor(const STREAM_ID_MAP& map) const;
  std::vector<Route> Routes(const std::vector<Target>& targets);
  void DemuxLoop(std::vector<Target> targets, bool pulled);
  void StopThread();

  CCritSec m_lock;
  Mpeg2DemuxInputPin m_input;
  std::vector<std::unique_ptr<Mpeg2DemuxOutputPin>> m_outputs;  // m_lock
  // Deleted pins: a caller may still hold one, so they live as long as the filter.
  std::vector<std::unique_ptr<Mpeg2DemuxOutputPin>> m_retired;

  ReaderDemuxer m_demuxer;  // pulled: open while connected; pushed: open while a run reads
  PushedBytes m_pushed;
  int64_t m_startTime = 0;  // the stream's first time stamp (FFmpeg's AV_TIME_BASE)
  bool m_transport = false;  // the input is a transport stream (set on connection)
  std::mutex m_pidLock;
  std::atomic<int> m_pidVersion{0};  // bumped by every PID map change
  std::thread m_thread;
  std::atomic<bool> m_stopThread{false};
};

}  // namespace zel_platform
