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
// - Input "MPEG-2 Stream": pull mode, MEDIATYPE_Stream with MEDIASUBTYPE_MPEG2_PROGRAM or
//   MEDIASUBTYPE_MPEG1System from a source's IAsyncReader. Push-mode input (a capture
//   device's stream) is not taken.
// - Pause from Stopped starts one demux thread that reads packets and delivers them to the
//   pins of their streams, times moved so the stream starts at 0; at the end of the file each
//   connected pin gets end of stream. No seeking.
//
// Threads and locks: m_lock is the filter lock: state, the pin list, the stream maps, the
// demuxer while stopped. The demux thread alone touches the demuxer while it runs; it reads
// the pin list and maps that Pause copied for it. Stop decommits the allocators first (so a
// delivery waiting for a buffer gives up), then joins the thread.
#pragma once

#include <bdaiface.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/amfilter.h"
#include "dshow/filters/source/reader_demuxer.h"

namespace zel_platform {

class Mpeg2Demux;

class Mpeg2DemuxInputPin : public CBasePin {
 public:
  Mpeg2DemuxInputPin(Mpeg2Demux* filter, CCritSec* lock, HRESULT* phr);
  ~Mpeg2DemuxInputPin() override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  // Pull mode: nothing is pushed in.
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  STDMETHODIMP EndOfStream() override { return S_OK; }

 private:
  Mpeg2Demux* m_demux;
  IAsyncReader* m_reader = nullptr;  // referenced while connected
};

class Mpeg2DemuxOutputPin : public CBaseOutputPin, public IMPEG2StreamIdMap {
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

 private:
  Mpeg2Demux* m_demux;
  CMediaType m_type;                  // under the filter lock
  std::vector<STREAM_ID_MAP> m_maps;  // under the filter lock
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

  Mpeg2DemuxOutputPin* PinNamed(LPCWSTR name);
  // Which FFmpeg stream a map names; -1: none in this file.
  int StreamFor(const STREAM_ID_MAP& map) const;
  std::vector<Route> RoutesLocked();
  void DemuxLoop(std::vector<Route> routes);
  void StopThread();

  CCritSec m_lock;
  Mpeg2DemuxInputPin m_input;
  std::vector<std::unique_ptr<Mpeg2DemuxOutputPin>> m_outputs;  // m_lock
  // Deleted pins: a caller may still hold one, so they live as long as the filter.
  std::vector<std::unique_ptr<Mpeg2DemuxOutputPin>> m_retired;

  ReaderDemuxer m_demuxer;  // open while the input is connected
  int64_t m_startTime = 0;  // the stream's first time stamp (FFmpeg's AV_TIME_BASE)
  std::thread m_thread;
  std::atomic<bool> m_stopThread{false};
};

}  // namespace zel_platform
