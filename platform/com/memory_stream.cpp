// memory_stream.cpp — IStream over shared bytes (see memory_stream.h).
#include "com/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zel_platform {

namespace {
// The largest stream kept in memory; beyond it Write and SetSize answer STG_E_MEDIUMFULL.
constexpr uint64_t kMaxStreamBytes = 1ull << 31;
}  // namespace

// The block holds the text plus its terminator, so "ab" takes three OLECHARs. Whoever receives it
// frees it with CoTaskMemFree.
LPOLESTR TaskMemString(const std::wstring& text) {
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (out != nullptr) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
  return out;
}

MemoryStream::MemoryStream(std::shared_ptr<std::vector<uint8_t>> bytes, std::shared_ptr<std::mutex> lock,
                           bool writable, std::wstring name, std::shared_ptr<void> owner)
    : bytes_(std::move(bytes)), lock_(std::move(lock)), writable_(writable), name_(std::move(name)),
      owner_(std::move(owner)) {}

IStream* MemoryStream::ReadOnlyCopy(const std::vector<uint8_t>& bytes) {
  return new MemoryStream(std::make_shared<std::vector<uint8_t>>(bytes), std::make_shared<std::mutex>(), false,
                          L"", nullptr);
}

// The mutex is new and reaches only this stream and its clones, so a caller that touches the
// vector directly must not do so while one of them is in use.
IStream* MemoryStream::WritingInto(std::shared_ptr<std::vector<uint8_t>> bytes) {
  return new MemoryStream(std::move(bytes), std::make_shared<std::mutex>(), true, L"", nullptr);
}

// A short read still answers S_OK: with 10 bytes, position 8 and cb 5, two bytes are copied and
// only *pcbRead tells. At or past the end it is 0.
STDMETHODIMP MemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pv == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(*lock_);
  const uint64_t size = bytes_->size();
  const ULONG n = position_ >= size ? 0 : static_cast<ULONG>(std::min<uint64_t>(cb, size - position_));
  if (n > 0) std::memcpy(pv, bytes_->data() + position_, n);
  position_ += n;
  if (pcbRead != nullptr) *pcbRead = n;
  return S_OK;
}

STDMETHODIMP MemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  // Cleared before the checks so that each early return reports zero bytes written.
  if (pcbWritten != nullptr) *pcbWritten = 0;
  if (!writable_) return STG_E_ACCESSDENIED;
  if (pv == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(*lock_);
  if (position_ + cb > kMaxStreamBytes) return STG_E_MEDIUMFULL;
  // A position past the end is legal after Seek, and resize fills the gap with zeros: size 4,
  // position 10 and cb 3 give 13 bytes, of which 4 to 9 are zero.
  if (position_ + cb > bytes_->size()) bytes_->resize(static_cast<size_t>(position_ + cb));
  if (cb > 0) std::memcpy(bytes_->data() + position_, pv, cb);
  position_ += cb;
  if (pcbWritten != nullptr) *pcbWritten = cb;
  return S_OK;
}

STDMETHODIMP MemoryStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
  std::lock_guard<std::mutex> lock(*lock_);
  int64_t base = 0;
  switch (dwOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<int64_t>(position_); break;
    case STREAM_SEEK_END: base = static_cast<int64_t>(bytes_->size()); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  const int64_t move = dlibMove.QuadPart;
  // Both tests run before the sum is stored. With 10 bytes, moving -11 from the end gives -1 and
  // is refused; the second test subtracts from the maximum because adding first could overflow. A
  // refused seek leaves position_ as it was, and a target past the end is accepted.
  if ((move < 0 && base + move < 0) || (move > 0 && base > std::numeric_limits<int64_t>::max() - move)) {
    return STG_E_INVALIDFUNCTION;
  }
  position_ = static_cast<uint64_t>(base + move);
  if (plibNewPosition != nullptr) plibNewPosition->QuadPart = position_;
  return S_OK;
}

// Growth adds zero bytes. position_ stays put, so after shrinking it may lie past the end. Clones
// see the new size because they share bytes_.
STDMETHODIMP MemoryStream::SetSize(ULARGE_INTEGER libNewSize) {
  if (!writable_) return STG_E_ACCESSDENIED;
  if (libNewSize.QuadPart > kMaxStreamBytes) return STG_E_MEDIUMFULL;
  std::lock_guard<std::mutex> lock(*lock_);
  bytes_->resize(static_cast<size_t>(libNewSize.QuadPart));
  return S_OK;
}

STDMETHODIMP MemoryStream::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                  ULARGE_INTEGER* pcbWritten) {
  if (pstm == nullptr) return STG_E_INVALIDPOINTER;
  std::vector<uint8_t> chunk;
  {
    // The bytes are copied out and the lock dropped before pstm is called. pstm may be a clone
    // holding the same non-recursive mutex, and its Write would deadlock if the lock were still
    // held here.
    std::lock_guard<std::mutex> lock(*lock_);
    const uint64_t size = bytes_->size();
    const uint64_t n = position_ >= size ? 0 : std::min<uint64_t>(cb.QuadPart, size - position_);
    chunk.assign(bytes_->begin() + static_cast<ptrdiff_t>(position_),
                 bytes_->begin() + static_cast<ptrdiff_t>(position_ + n));
    position_ += n;
  }
  ULONG written = 0;
  HRESULT hr = pstm->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &written);
  if (pcbRead != nullptr) pcbRead->QuadPart = chunk.size();
  if (pcbWritten != nullptr) pcbWritten->QuadPart = written;
  return hr;
}

// Write changes the shared bytes at once, so Commit has nothing left to flush and Revert undoes
// nothing.
STDMETHODIMP MemoryStream::Commit(DWORD) { return S_OK; }
STDMETHODIMP MemoryStream::Revert() { return S_OK; }
STDMETHODIMP MemoryStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }
STDMETHODIMP MemoryStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

STDMETHODIMP MemoryStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
  // With STATFLAG_NONAME the name pointer stays null from this clearing.
  std::memset(pstatstg, 0, sizeof(*pstatstg));
  pstatstg->type = STGTY_STREAM;
  pstatstg->grfMode = writable_ ? STGM_READWRITE : STGM_READ;
  {
    // Only the size needs the lock; writable_ and name_ are const.
    std::lock_guard<std::mutex> lock(*lock_);
    pstatstg->cbSize.QuadPart = bytes_->size();
  }
  if ((grfStatFlag & STATFLAG_NONAME) == 0) pstatstg->pwcsName = TaskMemString(name_);
  return S_OK;
}

// The clone shares bytes, lock and owner but keeps its own position, which starts at this stream's
// and then moves independently.
STDMETHODIMP MemoryStream::Clone(IStream** ppstm) {
  if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
  auto* copy = new MemoryStream(bytes_, lock_, writable_, name_, owner_);
  std::lock_guard<std::mutex> lock(*lock_);
  copy->position_ = position_;
  *ppstm = copy;
  return S_OK;
}

}  // namespace zel_platform
