#include "filters/wav/wav_muxer.h"

#include <mmreg.h>
#include <vfwmsgs.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// Everything of the header but the format block: RIFF, size, WAVE, "fmt ", F, "data", size.
constexpr ULONG kHeaderOverhead = 28;
// The smallest fmt chunk a WAV reader understands: a PCMWAVEFORMAT.
constexpr ULONG kMinFormatBlock = sizeof(PCMWAVEFORMAT);

// A four-character chunk tag.
BYTE* PutTag(BYTE* at, const char (&tag)[5]) {
  std::memcpy(at, tag, 4);
  return at + 4;
}

// RIFF numbers are little-endian whatever the machine.
BYTE* PutLE32(BYTE* at, ULONG value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
  return at + 4;
}

}  // namespace

// ---- CWavMuxerOutputPin -----------------------------------------------------------------------

CWavMuxerOutputPin::CWavMuxerOutputPin(CWavMuxer* pFilter, HRESULT* phr)
    : CTransformOutputPin(nullptr, pFilter, phr, L"Out") {}

HRESULT CWavMuxerOutputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  if (IsEqualGUID(*pmt->Type(), MEDIATYPE_Stream) && IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_WAVE)) return S_OK;
  return S_FALSE;
}

// ---- CWavMuxer --------------------------------------------------------------------------------

CWavMuxer::CWavMuxer(LPUNKNOWN pUnk, HRESULT* phr) : CTransformFilter(nullptr, pUnk, CLSID_WavMuxer) {
  HRESULT local = S_OK;
  if (phr == nullptr) phr = &local;
  if (FAILED(*phr)) return;
  // The pins are made here, not on first use, so that their names are ours.
  m_pOutput = new (std::nothrow) CWavMuxerOutputPin(this, phr);
  if (m_pOutput == nullptr) {
    *phr = E_OUTOFMEMORY;
    return;
  }
  if (FAILED(*phr)) {
    delete m_pOutput;
    m_pOutput = nullptr;
    return;
  }
  m_pInput = new (std::nothrow) CTransformInputPin(nullptr, this, phr, L"In");
  if (m_pInput == nullptr) {
    *phr = E_OUTOFMEMORY;
  } else if (FAILED(*phr)) {
    delete m_pInput;
    m_pInput = nullptr;
  }
}

HRESULT CWavMuxer::CheckInputType(const CMediaType* mtIn) {
  if (mtIn == nullptr) return E_POINTER;
  if (!IsEqualGUID(*mtIn->FormatType(), FORMAT_WaveFormatEx)) return S_FALSE;
  // A block too short to be a fmt chunk would make a file that no reader opens.
  if (mtIn->FormatLength() < kMinFormatBlock) return S_FALSE;
  return S_OK;
}

HRESULT CWavMuxer::CheckTransform(const CMediaType* mtIn, const CMediaType* /*mtOut*/) {
  HRESULT hr = CheckInputType(mtIn);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CWavMuxer::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (pMediaType == nullptr) return E_POINTER;
  if (iPosition != 0) return VFW_S_NO_MORE_ITEMS;
  pMediaType->InitMediaType();
  pMediaType->SetType(&MEDIATYPE_Stream);
  pMediaType->SetSubtype(&MEDIASUBTYPE_WAVE);
  pMediaType->SetFormatType(&FORMAT_None);
  pMediaType->SetVariableSize();
  return S_OK;
}

HRESULT CWavMuxer::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  if (m_pInput == nullptr || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (pAlloc == nullptr || pRequest == nullptr) return E_POINTER;

  // Output buffers as large as the input's, so every input sample fits one.
  IMemAllocator* inputAllocator = nullptr;
  HRESULT hr = m_pInput->GetAllocator(&inputAllocator);
  if (FAILED(hr)) return hr;
  ALLOCATOR_PROPERTIES input{};
  hr = inputAllocator->GetProperties(&input);
  inputAllocator->Release();
  if (FAILED(hr)) return hr;

  pRequest->cBuffers = 1;
  pRequest->cbAlign = 1;
  pRequest->cbBuffer = input.cbBuffer;
  ALLOCATOR_PROPERTIES actual{};
  hr = pAlloc->SetProperties(pRequest, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cBuffers < pRequest->cBuffers || actual.cbBuffer < pRequest->cbBuffer) return E_FAIL;
  return S_OK;
}

HRESULT CWavMuxer::CompleteConnect(PIN_DIRECTION /*direction*/, IPin* /*pReceivePin*/) { return S_OK; }

HRESULT CWavMuxer::StartStreaming() {
  headerSize = m_pInput->CurrentMediaType().FormatLength() + kHeaderOverhead;
  dataSize = 0;
  return S_OK;
}

HRESULT CWavMuxer::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  if (pIn == nullptr || pOut == nullptr) return E_POINTER;
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  HRESULT hr = pIn->GetPointer(&src);
  if (FAILED(hr)) return hr;
  hr = pOut->GetPointer(&dst);
  if (FAILED(hr)) return hr;
  const LONG length = pIn->GetActualDataLength();
  // Never past the output buffer. A sample that does not fit is refused whole: cutting it
  // would split a block of samples and shift every channel after it.
  if (length < 0 || length > pOut->GetSize()) return E_FAIL;
  std::memcpy(dst, src, static_cast<size_t>(length));

  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  if (pIn->GetTime(&start, &stop) == S_OK) pOut->SetTime(&start, &stop);
  LONGLONG mediaStart = 0;
  LONGLONG mediaStop = 0;
  if (pIn->GetMediaTime(&mediaStart, &mediaStop) == S_OK) pOut->SetMediaTime(&mediaStart, &mediaStop);
  AM_MEDIA_TYPE* type = nullptr;
  if (pIn->GetMediaType(&type) == S_OK && type != nullptr) {
    pOut->SetMediaType(type);
    DeleteMediaType(type);
  }
  pOut->SetActualDataLength(length);

  // The sample's place in the file: after the header and what came before it.
  const ULONG byteStart = headerSize + dataSize;
  const ULONG byteEnd = byteStart + static_cast<ULONG>(length);
  if (byteEnd < byteStart) return E_FAIL;  // past 4 GiB: a WAV file cannot say it
  dataSize += static_cast<ULONG>(length);
  REFERENCE_TIME fileStart = byteStart;
  REFERENCE_TIME fileEnd = byteEnd;
  pOut->SetTime(&fileStart, &fileEnd);
  return S_OK;
}

HRESULT CWavMuxer::Receive(IMediaSample* pSample) {
  const ULONG before = dataSize;
  HRESULT hr = CTransformFilter::Receive(pSample);
  if (hr != S_OK) dataSize = before;
  return hr;
}

HRESULT CWavMuxer::BuildHeader(BYTE* header, ULONG size) const {
  if (size != headerSize || size < kHeaderOverhead) return E_UNEXPECTED;
  const ULONG formatSize = size - kHeaderOverhead;
  const CMediaType& input = m_pInput->CurrentMediaType();
  std::memset(header, 0, size);
  BYTE* at = PutTag(header, "RIFF");
  at = PutLE32(at, headerSize + dataSize - 8);
  at = PutTag(at, "WAVE");
  at = PutTag(at, "fmt ");
  at = PutLE32(at, formatSize);
  // The format block as the connection gave it, extension bytes and all.
  const ULONG have = input.FormatLength() < formatSize ? input.FormatLength() : formatSize;
  if (have > 0) std::memcpy(at, input.Format(), have);
  at += formatSize;
  at = PutTag(at, "data");
  PutLE32(at, dataSize);
  return S_OK;
}

HRESULT CWavMuxer::StopStreaming() {
  if (m_pOutput == nullptr || !m_pOutput->IsConnected()) return E_FAIL;
  IStream* stream = nullptr;
  HRESULT hr = m_pOutput->GetConnected()->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
  if (FAILED(hr)) return hr;

  std::vector<BYTE> header(headerSize);
  hr = BuildHeader(header.data(), headerSize);
  if (SUCCEEDED(hr)) {
    LARGE_INTEGER origin{};
    hr = stream->Seek(origin, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) hr = stream->Write(header.data(), headerSize, nullptr);
  }
  stream->Release();
  return hr;
}
