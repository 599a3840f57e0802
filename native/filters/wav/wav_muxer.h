// wav_muxer.h — CWavMuxer, the filter that turns an audio stream into the bytes of a WAV file
// for the "File writer" downstream, and its output pin CWavMuxerOutputPin.
//
// The audio bytes pass through unchanged. Each output sample is stamped with its byte range in
// the file, after room left for the header at the start; when streaming stops the RIFF/WAVE
// header, which needs the final data size, is written over that room through the IStream of
// the file writer's input pin. Each run of the graph writes a whole file.
//
// File layout (numbers 32-bit little-endian, F = the size of the input type's format block):
//   0 "RIFF" | 4 headerSize + dataSize - 8 | 8 "WAVE" | 12 "fmt " | 16 F | 20 the format block
//   20+F "data" | 24+F dataSize | 28+F the audio bytes in the order they arrived
// so headerSize is F + 28.
//
// Ownership: created with new (no outer unknown) by the capture and export code; there is no
// class factory. Held by the graph; owns its two pins.
//
// Threads: Transform and Receive run on the upstream streaming thread under the base class's
// receive lock; StartStreaming and StopStreaming on the thread that changes the graph's state,
// under the filter lock and the receive lock, so headerSize and dataSize are never touched by
// two threads at once.
#pragma once

#include "base/streams.h"

// {564A75B1-B81C-46EA-9C45-7281108AA9C5}
DEFINE_GUID(CLSID_WavMuxer, 0x564A75B1, 0xB81C, 0x46EA, 0x9C, 0x45, 0x72, 0x81, 0x10, 0x8A, 0xA9, 0xC5);

class CWavMuxer;

// Connects only to a byte stream of WAVE subtype, and offers exactly that.
class CWavMuxerOutputPin : public CTransformOutputPin {
 public:
  CWavMuxerOutputPin(CWavMuxer* pFilter, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  // The plain pin enumerator over the filter's GetMediaType: the base transform output pin's.
};

class CWavMuxer : public CTransformFilter {
 public:
  CWavMuxer(LPUNKNOWN pUnk, HRESULT* phr);

  // Any type with a WAVEFORMATEX block (whatever the major type).
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  // One buffer of the input allocator's size.
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;

  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  // A sample that does not reach downstream is not counted, so the file has no hole.
  HRESULT Receive(IMediaSample* pSample) override;

 protected:
  // The header for the current sizes (headerSize bytes).
  HRESULT BuildHeader(BYTE* header, ULONG size) const;

  ULONG headerSize = 0;  // format block + 28, set when streaming starts
  ULONG dataSize = 0;    // audio bytes delivered since streaming started
};
