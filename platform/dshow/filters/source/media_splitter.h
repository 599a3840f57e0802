// media_splitter.h — the pull-mode splitters on FFmpeg's demuxers: "AVI Splitter"
// (Stream/Avi), "WAVE Parser" (Stream/WAVE) and "Media Splitter", the general one for the other
// containers (MP4/QuickTime, Matroska, Ogg, MPEG program and transport streams, ASF, MP3 ...).
//
// The input pin takes a MEDIATYPE_Stream from a source's IAsyncReader; on connection the
// demuxer reads the stream through it (an AVIOContext over SyncRead) and one output pin per
// usable stream appears, with the stream's DirectShow type (media_types.h). Disconnecting the
// input removes them again.
//
// Threads:
// - the application's threads connect, change state and seek (IMediaSeeking on any output
//   pin), all under the filter lock, which guards the state, the pin list, the demuxer and the
//   positions; the position getters read atomics and take no lock.
// - one demux thread per running filter reads packets and fills samples from each pin's
//   allocator (it alone touches the demuxer while it runs);
// - one delivery thread per connected output pin hands the filled samples, end of stream and
//   new segments downstream in order, so a renderer that holds its first sample while paused
//   blocks only its own stream. The pin's allocator bounds how far the demuxer runs ahead.
// A seek flushes downstream (BeginFlush), stops the threads, seeks the demuxer, ends the
// flush, and starts the threads again with a NewSegment at the new position. Stop decommits
// the allocators first, so a thread waiting for a buffer gives up, then joins the threads.
//
// An uncompressed video stream of an AVI file is not read through the demuxer: its frames are
// read from the source straight into the samples, at the places the container's index gives,
// while the demuxer (with that stream discarded) hands out the others; the two go out in time
// order. A file whose index does not hold every frame whole within the file is read through
// the demuxer as a whole.
#pragma once

#include <dshow.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/amfilter.h"
#include "dshow/filters/source/media_types.h"
#include "dshow/filters/source/reader_demuxer.h"

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace zel_platform {

class MediaSplitter;

// What distinguishes the three registered splitters.
struct SplitterKind {
  const CLSID* clsid;
  const wchar_t* name;
  const char* demuxer;              // FFmpeg demuxer to insist on; null: probe the stream
  std::vector<GUID> inputSubtypes;  // accepted MEDIATYPE_Stream subtypes; empty: any
  enum Naming { kStreamNumbers, kSingleOutput, kByKind } naming;
  // false: a source that opens its bytes itself (the ASF reader) and shows no input pin.
  bool inputPin = true;
};

// Whether uncompressed AVI video is read straight into the samples (the default); false reads
// it through the demuxer's packets like every other stream. Taken when a stream opens. Any
// thread may call these.
void SetDirectFrameReads(bool on);
bool DirectFrameReads();
// Frames read straight into a sample so far, by every splitter of the process.
long long FramesReadDirect();

const SplitterKind& AviSplitterKind();
const SplitterKind& WaveParserKind();
const SplitterKind& MediaSplitterKind();

class SplitterInputPin : public CBasePin {
 public:
  SplitterInputPin(MediaSplitter* filter, CCritSec* lock, HRESULT* phr);
  ~SplitterInputPin() override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  // Pull mode: nothing is pushed in, so flushes and end of stream from upstream change nothing.
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  STDMETHODIMP EndOfStream() override { return S_OK; }

 private:
  MediaSplitter* splitter_;
  IAsyncReader* reader_ = nullptr;  // referenced while connected
};

class SplitterOutputPin : public CBaseOutputPin, public IMediaSeeking {
  friend class MediaSplitter;

 public:
  SplitterOutputPin(MediaSplitter* filter, CCritSec* lock, HRESULT* phr, const std::wstring& name, int streamIndex,
                    const CMediaType& type, const RawVideoLayout& raw, LONG bufferSize, LONG buffers);
  ~SplitterOutputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) override;

  // IMediaSeeking: the filter's positions, in TIME_FORMAT_MEDIA_TIME only.
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  int StreamIndex() const { return streamIndex_; }

 private:
  // One thing for the delivery thread to pass downstream.
  struct Item {
    enum Kind { kSample, kEndOfStream, kNewSegment } kind;
    IMediaSample* sample;  // referenced, kSample only
    REFERENCE_TIME start, stop;
    double rate;
    REFERENCE_TIME end;  // kSample: where in the file the sample ends
  };

  // Demux thread: a packet as one sample (several for PCM larger than a buffer).
  // PCM is timed by its sample count from firstSample; other packets by time and duration.
  HRESULT QueuePacket(const AVPacket* pkt, REFERENCE_TIME time, REFERENCE_TIME duration, int64_t firstSample,
                      REFERENCE_TIME fileStart, REFERENCE_TIME segmentStart, double rate);
  // end: the file position where the sample ends; start and stop: its time stamps.
  HRESULT QueueSample(const BYTE* data, LONG size, REFERENCE_TIME end, REFERENCE_TIME start, REFERENCE_TIME stop,
                      bool sync, bool rawFrame, bool timed = true);
  // Demux thread: the uncompressed frame of `size` bytes at `position` read from the source
  // into a sample (through scratch when its rows must be turned or repacked). S_FALSE when
  // the read failed or came short: nothing was queued.
  HRESULT QueueFrameAt(const ReaderDemuxer& source, LONGLONG position, LONG size, REFERENCE_TIME time,
                       REFERENCE_TIME duration, REFERENCE_TIME segmentStart, double rate, std::vector<BYTE>* scratch);
  // What filling a sample came to.
  enum class Filled { kYes, kSkipped, kUnreadable };
  // Takes a sample, has fill(out, room, &length) write it, and queues it with these times;
  // S_FALSE when fill found its bytes unreadable.
  template <typename Fill>
  HRESULT QueueFilled(Fill&& fill, REFERENCE_TIME end, REFERENCE_TIME start, REFERENCE_TIME stop, bool sync,
                      bool timed);
  void Queue(const Item& item);
  // Demux thread: whether a failure to queue (queued) means that what this pin fed stopped or
  // let go while the filter streams (a renderer taken out of the graph), not an error.
  bool DownstreamLeft(HRESULT queued) const;
  void StartDelivery();
  // Drops what is queued and ends the delivery thread.
  void StopDelivery();
  void DeliveryLoop();

  MediaSplitter* splitter_;
  const int streamIndex_;
  CMediaType type_;
  CMediaType interleaved_;  // a DV video stream's interleaved form; empty for other streams
  const RawVideoLayout raw_;
  LONG bufferSize_;  // negotiated in DecideBufferSize
  const LONG buffers_;
  LONG blockAlign_ = 0;  // PCM only

  // The demux thread's view of this stream.
  bool ended_ = false;           // end of stream queued (or downstream refused more)
  bool discontinuity_ = true;    // the next sample starts a segment
  REFERENCE_TIME nextTime_ = 0;  // where a packet without a time stamp goes
  int64_t nextSample_ = 0;       // the same for PCM, in samples
  bool timed_ = false;           // a timed packet has come in this segment

  std::mutex queueLock_;
  std::condition_variable queueChanged_;
  std::deque<Item> queue_;                     // guarded by queueLock_
  bool quit_ = false;                          // guarded by queueLock_
  std::atomic<REFERENCE_TIME> delivered_{-1};  // file position up to which downstream has taken it
  std::atomic<bool> failed_{false};            // downstream failed a delivery
  HRESULT failedHr_ = S_OK;                    // its result; written before failed_
  std::thread delivery_;

  uint64_t seenSeek_ = 0;  // the seek generation this pin has taken part in; under the filter lock
};

class MediaSplitter : public CBaseFilter {
  friend class SplitterInputPin;
  friend class SplitterOutputPin;

 public:
  MediaSplitter(LPUNKNOWN outer, HRESULT* phr, const SplitterKind& kind);
  ~MediaSplitter() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;

 protected:
  // Connection of the input pin, or a source's own bytes. The reader is not referenced: it must
  // outlive the stream (a source closes the stream before its bytes go).
  HRESULT OpenStream(IAsyncReader* reader);
  void CloseStream();

 private:
  // Under the filter lock.
  void StartThreads();
  void StopThreads();
  void SeekDemuxer(REFERENCE_TIME position);
  HRESULT Reposition(REFERENCE_TIME position);
  void DemuxLoop(REFERENCE_TIME start, double rate);
  // Demux thread: the next frame of the stream read straight from the source. false when that
  // stream is done (its pin let go, the index or the stop position reached, a frame that cannot
  // be read); *hr then says nothing, else what queueing it answered.
  bool QueueDirectFrame(REFERENCE_TIME segmentStart, double rate, HRESULT* hr);
  // Under the filter lock while opening: the stream to read straight, if the file allows it.
  void ChooseDirectStream();
  SplitterOutputPin* PinForStream(int index);

  // IMediaSeeking of the pins.
  HRESULT SetPositions(SplitterOutputPin* from, LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                       DWORD dwStopFlags);
  HRESULT SetRate(double rate);

  const SplitterKind& kind_;
  CCritSec lock_;  // the filter lock
  SplitterInputPin input_;
  std::vector<std::unique_ptr<SplitterOutputPin>> outputs_;  // guarded by lock_
  // Pins of an earlier connection: a caller may still hold one, so they live as long as we do.
  std::vector<std::unique_ptr<SplitterOutputPin>> retired_;

  // The demuxer: the connecting thread while opening, then the demux thread while it runs,
  // else whoever holds the filter lock.
  ReaderDemuxer demuxer_;             // reads through the input pin's reader, which it holds
  AVFormatContext* format_ = nullptr;  // demuxer_'s while open
  REFERENCE_TIME fileStart_ = 0;  // the container's first time stamp

  // The uncompressed AVI video stream read straight from the source (pin null: none). Chosen
  // at open; the cursor moves on the demux thread while it runs, else by a seek under the
  // filter lock.
  struct DirectFrames {
    SplitterOutputPin* pin = nullptr;  // one of outputs_
    AVStream* stream = nullptr;        // its stream, with its index
    int count = 0;                     // index entries, every one a whole frame in the file
    int next = 0;                      // the entry to read next
    std::vector<BYTE> scratch;         // a frame whose rows are turned or repacked on the way
  } direct_;

  // Positions: written under the filter lock; read without it (a streaming thread may ask for
  // them while a seek holds the lock and waits for that very thread).
  std::atomic<REFERENCE_TIME> duration_{0};
  std::atomic<REFERENCE_TIME> start_{0};
  std::atomic<REFERENCE_TIME> stop_{0};
  std::atomic<double> rate_{1.0};
  uint64_t seekGeneration_ = 0;
  REFERENCE_TIME lastSeek_ = -1;

  std::thread demux_;
  std::atomic<bool> stopDemux_{false};
};

}  // namespace zel_platform
