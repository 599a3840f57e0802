// push_source.h — a device that pushes a byte stream (a program or transport stream) to the
// MPEG-2 demultiplexer's input, as a capture card or a digital-TV front end does: the bytes it
// was given in chunks of its buffers, then end of stream; each run starts again at the first.
// Its worker thread alone fills the buffers.
#pragma once

#include <dshow.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/source.h"

namespace zel_test {

DEFINE_GUID(CLSID_ZelTestPushSource, 0x5B0E4A31, 0x77C2, 0x4D0E, 0x9A, 0x61, 0x3C, 0x1F, 0x0B, 0x2E, 0x44, 0x20);

// A device that pushes a program stream: the bytes of a file in chunks, then end of stream.
class PushSource : public CSource {
 public:
  explicit PushSource(std::vector<BYTE> bytes, const GUID& subtype = MEDIASUBTYPE_MPEG2_PROGRAM)
      : CSource(NAME("Push Source"), nullptr, CLSID_ZelTestPushSource) {
    HRESULT hr = S_OK;
    new Stream(this, &hr, std::move(bytes), subtype);  // the pin adds itself to the filter
  }

 private:
  class Stream : public CSourceStream {
   public:
    Stream(PushSource* filter, HRESULT* phr, std::vector<BYTE> bytes, const GUID& subtype)
        : CSourceStream(NAME("Push Stream"), phr, filter, L"MPEG-2 Out"), bytes_(std::move(bytes)), subtype_(subtype) {}

   protected:
    HRESULT GetMediaType(CMediaType* mt) override {
      mt->InitMediaType();
      mt->SetType(&MEDIATYPE_Stream);
      mt->SetSubtype(&subtype_);
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
      props->cBuffers = std::max<LONG>(props->cBuffers, 4);
      props->cbBuffer = std::max<LONG>(props->cbBuffer, 4096);
      ALLOCATOR_PROPERTIES actual{};
      return alloc->SetProperties(props, &actual);
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
      if (offset_ >= bytes_.size()) return S_FALSE;
      BYTE* dst = nullptr;
      sample->GetPointer(&dst);
      const size_t n = std::min<size_t>(static_cast<size_t>(sample->GetSize()), bytes_.size() - offset_);
      std::memcpy(dst, bytes_.data() + offset_, n);
      sample->SetActualDataLength(static_cast<LONG>(n));
      offset_ += n;
      return S_OK;
    }
    HRESULT OnThreadStartPlay() override {
      offset_ = 0;
      return S_OK;
    }

   private:
    const std::vector<BYTE> bytes_;
    const GUID subtype_;
    size_t offset_ = 0;  // worker thread
  };
};

}  // namespace zel_test
