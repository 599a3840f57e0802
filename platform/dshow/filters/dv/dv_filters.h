// dv_filters.h — the stock DV filters on FFmpeg's DV codec and demuxer:
// - "DV Splitter" (CLSID_DVSplitter): one interleaved DV stream in; "DVVidOut0" hands each
//   whole frame on as DV video, "AudOut00" the frame's audio as 16-bit PCM (48 kHz stereo),
//   read out of the frame by FFmpeg's DV demuxer; both keep the frame's times.
// - "DV Video Decoder" (CLSID_DVVideoCodec): DV video in, RGB24 out at the display resolution
//   of IIPDVDec (full 720 wide, half, quarter, DC 88), decoded by FFmpeg's DV decoder and
//   scaled by libswscale. Its property page is the resolution page; put_IPDisplay on a
//   connected decoder reconnects its output, so the new size reaches downstream.
// - "DV Muxer" (CLSID_DVMux): DV video and PCM audio in, one interleaved DV stream out, each
//   frame's audio packed into it by FFmpeg's DV muxer. A video frame waits for its sound
//   (up to two seconds of frames; after the sound's end, or beyond that, it takes silence).
//
// Threads: the application thread (connections, states, the resolution), the upstream
// streaming threads. The splitter and decoder work under their receive locks; the muxer's
// inputs meet under its mux lock.
#pragma once

#include <atlbase.h>
#include <dshow.h>
#include <ocidl.h>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "base/transfrm.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zel_platform {

class DvSplitter;

class DvSplitterInputPin : public CBaseInputPin {
 public:
  DvSplitterInputPin(DvSplitter* filter, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* receive) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  DvSplitter* splitter_;
};

class DvSplitterOutputPin : public CBaseOutputPin {
 public:
  DvSplitterOutputPin(DvSplitter* filter, HRESULT* phr, LPCWSTR name, bool video);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  bool Video() const { return video_; }

 private:
  DvSplitter* splitter_;
  bool video_;
};

class DvSplitter : public CBaseFilter {
  friend class DvSplitterInputPin;
  friend class DvSplitterOutputPin;

 public:
  DvSplitter(LPUNKNOWN outer, HRESULT* phr);
  ~DvSplitter() override;
  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Stop() override;

 private:
  // The PCM of one frame (interleaved stereo samples); empty when it holds no audio.
  std::vector<uint8_t> AudioOf(const uint8_t* frame, size_t size);
  bool Pal();

  CCritSec lock_;         // the filter lock
  CCritSec receiveLock_;  // the streaming path
  std::unique_ptr<DvSplitterInputPin> input_;
  std::unique_ptr<DvSplitterOutputPin> video_, audio_;
};

class DvVideoDecoder : public CTransformFilter, public IIPDVDec, public ISpecifyPropertyPages {
 public:
  DvVideoDecoder(LPUNKNOWN outer, HRESULT* phr);
  ~DvVideoDecoder() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IIPDVDec
  STDMETHODIMP get_IPDisplay(int* displayPix) override;
  STDMETHODIMP put_IPDisplay(int displayPix) override;
  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;

  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT StopStreaming() override;

 private:
  // The output size at the resolution now, for the input's system.
  void OutputSize(int* width, int* height);

  std::mutex resolutionLock_;  // guards resolution_
  int resolution_ = DVRESOLUTION_FULL;
  // Under the receive lock (StopStreaming runs under it too).
  AVCodecContext* decoder_ = nullptr;
  AVFrame* picture_ = nullptr;
  SwsContext* scaler_ = nullptr;
};

class DvMuxer;

class DvMuxerInputPin : public CBaseInputPin {
 public:
  DvMuxerInputPin(DvMuxer* filter, HRESULT* phr, LPCWSTR name, bool video);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;

 private:
  DvMuxer* muxer_;
  bool video_;
};

class DvMuxerOutputPin : public CBaseOutputPin {
 public:
  DvMuxerOutputPin(DvMuxer* filter, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;

 private:
  DvMuxer* muxer_;
};

class DvMuxer : public CBaseFilter {
  friend class DvMuxerInputPin;
  friend class DvMuxerOutputPin;

 public:
  DvMuxer(LPUNKNOWN outer, HRESULT* phr);
  ~DvMuxer() override;
  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;

 private:
  HRESULT TakeVideo(IMediaSample* sample);
  HRESULT TakeAudio(IMediaSample* sample);
  HRESULT TakeEndOfStream(bool video);
  // Sends out every whole frame the muxer made (under muxLock_).
  HRESULT DeliverReady();
  // Under muxLock_: the held video frames whose sound is in; `bytes` of sound (null: silence).
  HRESULT WriteHeldVideo();
  HRESULT WriteAudio(const BYTE* p, int64_t bytes);
  void DropHeldVideo();
  bool Pal();
  bool OpenMux();
  void CloseMux();
  static int CollectBytes(void* opaque, uint8_t* buf, int size);

  CCritSec lock_;  // the filter lock
  std::unique_ptr<DvMuxerInputPin> videoIn_, audioIn_;
  std::unique_ptr<DvMuxerOutputPin> output_;

  std::mutex muxLock_;  // guards everything below
  AVFormatContext* mux_ = nullptr;
  int64_t videoFrames_ = 0, audioSamples_ = 0;
  // Video frames waiting for their sound, and those written into the muxer.
  std::deque<AVPacket*> heldVideo_;
  int64_t writtenFrames_ = 0;
  std::vector<uint8_t> pending_;
  std::vector<std::vector<uint8_t>> ready_;
  int64_t delivered_ = 0;
  bool videoEnded_ = false, audioEnded_ = false;
};

}  // namespace zel_platform
