// nss_buffer.h — INSSBuffer over bytes of its own: how the ASF writer hands its header and
// data units to the sinks added to it, and what a sink's AllocateDataUnit gives out.
//
// The bytes are fixed at creation (their capacity); SetLength moves the used length within it.
// Any thread may read it; a writer hands a buffer on only once it is filled, so it takes no
// lock (the reference count is atomic).
#pragma once

#include <wmsdk.h>

#include <string>
#include <string_view>

#include "com/com_object.h"

namespace zel_platform {

class NSSBuffer : public ComObject<INSSBuffer> {
 public:
  explicit NSSBuffer(std::string_view bytes) : bytes_(bytes), length_(static_cast<DWORD>(bytes.size())) {}
  explicit NSSBuffer(DWORD capacity) : bytes_(capacity, '\0'), length_(0) {}

  STDMETHODIMP GetLength(DWORD* pdwLength) override;
  STDMETHODIMP SetLength(DWORD dwLength) override;
  STDMETHODIMP GetMaxLength(DWORD* pdwLength) override;
  STDMETHODIMP GetBuffer(BYTE** ppdwBuffer) override;
  STDMETHODIMP GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) override;

 private:
  std::string bytes_;
  DWORD length_;
};

// A new empty buffer of `capacity` bytes into *out: what a sink's AllocateDataUnit gives.
HRESULT NewNSSBuffer(DWORD capacity, INSSBuffer** out);

// The used bytes of any INSSBuffer; empty when it gives none.
std::string_view BytesOf(INSSBuffer* buffer);

}  // namespace zel_platform
