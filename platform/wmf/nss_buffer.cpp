// nss_buffer.cpp — the runtime's buffer over bytes of its own.
#include "wmf/nss_buffer.h"

namespace zel_platform {

STDMETHODIMP NSSBuffer::GetLength(DWORD* pdwLength) {
  if (pdwLength == nullptr) return E_POINTER;
  *pdwLength = length_;
  return S_OK;
}

STDMETHODIMP NSSBuffer::SetLength(DWORD dwLength) {
  // The capacity is the limit, so the used length never runs past the bytes owned. Bytes between
  // the two keep their content.
  if (dwLength > bytes_.size()) return E_INVALIDARG;
  length_ = dwLength;
  return S_OK;
}

STDMETHODIMP NSSBuffer::GetMaxLength(DWORD* pdwLength) {
  if (pdwLength == nullptr) return E_POINTER;
  *pdwLength = static_cast<DWORD>(bytes_.size());
  return S_OK;
}

STDMETHODIMP NSSBuffer::GetBuffer(BYTE** ppdwBuffer) {
  if (ppdwBuffer == nullptr) return E_POINTER;
  *ppdwBuffer = reinterpret_cast<BYTE*>(bytes_.data());
  return S_OK;
}

STDMETHODIMP NSSBuffer::GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) {
  if (ppdwBuffer == nullptr || pdwLength == nullptr) return E_POINTER;
  *ppdwBuffer = reinterpret_cast<BYTE*>(bytes_.data());
  *pdwLength = length_;
  return S_OK;
}

// The used length starts at 0, so whoever fills the buffer must call SetLength before BytesOf
// shows anything.
HRESULT NewNSSBuffer(DWORD capacity, INSSBuffer** out) {
  if (out == nullptr) return E_POINTER;
  *out = new (std::nothrow) NSSBuffer(capacity);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The view owns nothing and is valid only while the buffer lives unchanged.
std::string_view BytesOf(INSSBuffer* buffer) {
  BYTE* data = nullptr;
  DWORD length = 0;
  if (buffer == nullptr || FAILED(buffer->GetBufferAndLength(&data, &length)) || data == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(data), length);
}

}  // namespace zel_platform
