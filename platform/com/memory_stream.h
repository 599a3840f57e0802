// memory_stream.h — an IStream over bytes in memory: the streams of a structured storage, and
// the buffers through which the graph manager hands a filter its saved data.
//
// The bytes are shared (a storage keeps them after the stream is released); `lock` guards
// them and is shared by every stream and storage of one document, so any thread may call any
// method. `owner` is kept alive as long as the stream: for a storage stream, the document
// that writes the file once its last stream and storage are gone.
#pragma once

#include <objidl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/com_object.h"

namespace zel_platform {

class MemoryStream : public ComObject<IStream> {
 public:
  MemoryStream(std::shared_ptr<std::vector<uint8_t>> bytes, std::shared_ptr<std::mutex> lock, bool writable,
               std::wstring name, std::shared_ptr<void> owner);

  // A read-only stream over a copy of `bytes` (one reference, for the caller).
  static IStream* ReadOnlyCopy(const std::vector<uint8_t>& bytes);
  // A writable stream over `bytes`, which receive what is written (one reference).
  static IStream* WritingInto(std::shared_ptr<std::vector<uint8_t>> bytes);

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override;
  STDMETHODIMP CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
  STDMETHODIMP Commit(DWORD grfCommitFlags) override;
  STDMETHODIMP Revert() override;
  STDMETHODIMP LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  STDMETHODIMP Clone(IStream** ppstm) override;

 private:
  std::shared_ptr<std::vector<uint8_t>> bytes_;  // guarded by *lock_
  std::shared_ptr<std::mutex> lock_;
  const bool writable_;
  const std::wstring name_;
  std::shared_ptr<void> owner_;
  uint64_t position_ = 0;  // guarded by *lock_
};

// A copy of the text in task memory (STATSTG names), or null.
LPOLESTR TaskMemString(const std::wstring& text);

}  // namespace zel_platform
