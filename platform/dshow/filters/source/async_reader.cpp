// async_reader.cpp — "File Source (Async)": a file's bytes on a pull pin.
#include "dshow/filters/source/async_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "kernel/paths.h"

namespace zel_platform {

namespace {

// The length test comes first, so memcmp stays inside the probed bytes: "AVI " at offset 8 needs
// at least 12 of them. The tag's terminating zero is not compared.
bool StartsWith(const BYTE* bytes, size_t size, size_t offset, const char* tag) {
  const size_t n = std::strlen(tag);
  return size >= offset + n && std::memcmp(bytes + offset, tag, n) == 0;
}

// The ASF header object's GUID, as stored (little-endian fields).
constexpr BYTE kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// Enough for the farthest probe, which looks at byte 376 (the third transport packet's first
// byte).
constexpr size_t kProbeBytes = 1024;
constexpr size_t kTsPacket = 188;

}  // namespace

// ---- ReadableFile ---------------------------------------------------------------------------

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) close(fd_);
}

DWORD ReadableFile::Open(const std::string& nativePath) {
  // Only a regular file is read. A FIFO without a writer, a device or a socket could block the
  // open (or a read) for ever, so what is not a file is refused before it is opened; the open
  // itself does not wait either, in case the name is swapped for a FIFO in between, and the
  // descriptor is checked again.
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes and a link to a device does
  // not.
  if (stat(nativePath.c_str(), &st) != 0) return ErrorFromErrno(errno, nativePath);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // ENXIO is what open gives for a socket or a device with nothing behind it, so it gets the same
  // answer as the type checks around it.
  if (fd < 0) return errno == ENXIO ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno, nativePath);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  // The members change only once every check has passed, so a failed Open leaves the object as it
  // was. The size comes from fstat on the descriptor, not from the earlier look at the name, and
  // is not refreshed if the file grows later.
  fd_ = fd;
  size_ = st.st_size;
  return 0;
}

LONG ReadableFile::ReadAt(LONGLONG position, LONG length, BYTE* buffer) const {
  if (fd_ < 0 || position < 0 || length < 0) return -1;
  LONG total = 0;
  // pread may return fewer bytes than asked before the end of the file, so the loop goes on until
  // the range is full or a read gives 0. An error midway returns -1 and drops the count reached so
  // far; a signal (EINTR) just repeats the read.
  while (total < length) {
    ssize_t got = pread(fd_, buffer + total, static_cast<size_t>(length - total), position + total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;  // end of file
    total += static_cast<LONG>(got);
  }
  return total;
}

GUID StreamSubtypeFromBytes(const BYTE* b, size_t n) {
  // Bytes 4 to 7 of a RIFF file hold its size, so they are skipped and the form name is compared
  // at offset 8.
  if (StartsWith(b, n, 0, "RIFF") && StartsWith(b, n, 8, "AVI ")) return MEDIASUBTYPE_Avi;
  if (StartsWith(b, n, 0, "RIFF") && StartsWith(b, n, 8, "WAVE")) return MEDIASUBTYPE_WAVE;
  if (n >= 5 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA) {
    // The pack header's first bits tell MPEG-2 ('01') from MPEG-1 ('0010').
    return (b[4] & 0xC0) == 0x40 ? MEDIASUBTYPE_MPEG2_PROGRAM : MEDIASUBTYPE_MPEG1System;
  }
  // A single 0x47 is just the letter 'G', which a GIF file also starts with, so three packets in a
  // row must begin with it, at 0, 188 and 376. Reading index 376 needs n of at least 377, hence
  // the strict comparison.
  if (n > 2 * kTsPacket && b[0] == 0x47 && b[kTsPacket] == 0x47 && b[2 * kTsPacket] == 0x47) {
    return MEDIASUBTYPE_MPEG2_TRANSPORT;
  }
  if (n >= sizeof kAsfHeader && std::memcmp(b, kAsfHeader, sizeof kAsfHeader) == 0) return MEDIASUBTYPE_Asf;
  return MEDIASUBTYPE_NULL;
}

// ---- The pin ----------------------------------------------------------------------------------

AsyncReaderPin::AsyncReaderPin(LPCTSTR objectName, CBaseFilter* filter, AsyncByteSource* source, CCritSec* lock,
                               HRESULT* phr)
    : CBasePin(objectName, filter, lock, phr, L"Output", PINDIR_OUTPUT), source_(source) {}

STDMETHODIMP AsyncReaderPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_IAsyncReader)) return GetInterface(static_cast<IAsyncReader*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT AsyncReaderPin::CheckMediaType(const CMediaType* pmt) {
  const CMediaType& mine = source_->StreamType();
  // When the probe recognised nothing and Load was given no subtype, our own subtype is GUID_NULL,
  // and a proposal that names a specific one is refused below.
  if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Stream)) return S_FALSE;
  // A parser may ask for the stream with any subtype; a named one must be ours.
  if (!IsEqualGUID(*pmt->Subtype(), GUID_NULL) && !IsEqualGUID(*pmt->Subtype(), *mine.Subtype())) return S_FALSE;
  return S_OK;
}

HRESULT AsyncReaderPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = source_->StreamType();
  return S_OK;
}

STDMETHODIMP AsyncReaderPin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                              IMemAllocator** ppActual) {
  if (pProps == nullptr || ppActual == nullptr) return E_POINTER;
  *ppActual = nullptr;
  ALLOCATOR_PROPERTIES want = *pProps;
  // Callers may leave the alignment at 0 for "no preference"; an allocator expects at least 1.
  if (want.cbAlign <= 0) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  if (pPreferred != nullptr) {
    HRESULT hr = pPreferred->SetProperties(&want, &actual);
    if (SUCCEEDED(hr) && actual.cbAlign >= 1) {
      // The caller receives its own reference in both outcomes: an added one for its preferred
      // allocator here, or the creation reference of the new allocator below.
      pPreferred->AddRef();
      *ppActual = pPreferred;
      return S_OK;
    }
  }
  IMemAllocator* own = nullptr;
  HRESULT hr = CreateMemoryAllocator(&own);
  if (FAILED(hr)) return hr;
  hr = own->SetProperties(&want, &actual);
  if (FAILED(hr)) {
    own->Release();
    return hr;
  }
  *ppActual = own;
  return S_OK;
}

// The sample's times carry byte offsets multiplied by UNITS. With a 5000-byte source, a request
// for bytes 4096 to 6144 gives position 4096 and length 2048, is cut to 904, and ends with a stop
// time of 5000 * UNITS and S_FALSE.
HRESULT AsyncReaderPin::ReadIntoSample(IMediaSample* pSample) {
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT hr = pSample->GetTime(&start, &stop);
  if (FAILED(hr)) return hr;
  const LONGLONG position = start / UNITS;
  LONGLONG length = (stop - start) / UNITS;
  if (position < 0 || length < 0) return E_INVALIDARG;
  // GetSize returns a LONG, so a length that passes here also fits the cast in the read below.
  if (length > pSample->GetSize()) return E_INVALIDARG;
  const LONGLONG total = source_->SourceSize();
  // A start at or past the end is not an error: it becomes an empty read with S_FALSE, which tells
  // the parser that the data is over.
  if (position >= total)
    length = 0;
  else if (position + length > total)
    length = total - position;
  BYTE* buffer = nullptr;
  hr = pSample->GetPointer(&buffer);
  if (FAILED(hr)) return hr;
  LONG got = source_->SourceReadAt(position, static_cast<LONG>(length), buffer);
  if (got < 0) return E_FAIL;
  pSample->SetActualDataLength(got);
  // The sample's stop time says how far the read really went.
  REFERENCE_TIME end = (position + got) * UNITS;
  pSample->SetTime(&start, &end);
  // Compared with the length first asked for, not the clipped one, so a range cut at the end of
  // the source counts as short.
  return got == (stop - start) / UNITS ? S_OK : S_FALSE;
}

STDMETHODIMP AsyncReaderPin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
  if (pSample == nullptr) return E_POINTER;
  {
    // The lock is let go before the read, so BeginFlush and WaitForNext on other threads do not
    // have to wait for the disk.
    std::lock_guard<std::mutex> lock(requestLock_);
    if (flushing_) return VFW_E_WRONG_STATE;
  }
  HRESULT hr = ReadIntoSample(pSample);
  // A failed read is reported right here and never queued, so WaitForNext will not return that
  // sample. A short read is queued with its S_FALSE, while Request itself answers S_OK.
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> lock(requestLock_);
  pSample->AddRef();
  done_.push_back(Done{pSample, dwUser, hr});
  doneEvent_.Set();
  return S_OK;
}

STDMETHODIMP AsyncReaderPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
  if (ppSample == nullptr || pdwUser == nullptr) return E_POINTER;
  *ppSample = nullptr;
  *pdwUser = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(requestLock_);
      // The queue is looked at before the flushing flag, so samples finished before a flush are
      // still handed back during it, and VFW_E_WRONG_STATE comes once the queue is empty. A
      // timeout of 0 works as a poll.
      if (!done_.empty()) {
        Done d = done_.front();
        done_.pop_front();
        // The event is manual-reset and stays set while there is something to report; resetting it
        // during a flush would put later waiters to sleep until their timeout.
        if (done_.empty() && !flushing_) doneEvent_.Reset();
        *ppSample = d.sample;  // the queue's reference goes to the caller
        *pdwUser = d.user;
        return d.hr;
      }
      if (flushing_) return VFW_E_WRONG_STATE;
    }
    // Waking does not promise a sample, since another waiter may have taken it first, so the loop
    // checks the queue again under the lock.
    if (!doneEvent_.Wait(dwTimeout)) return VFW_E_TIMEOUT;
  }
}

STDMETHODIMP AsyncReaderPin::SyncReadAligned(IMediaSample* pSample) {
  if (pSample == nullptr) return E_POINTER;
  return ReadIntoSample(pSample);
}

STDMETHODIMP AsyncReaderPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
  // A null buffer is accepted for a zero-length read, which copies nothing.
  if (pBuffer == nullptr && lLength > 0) return E_POINTER;
  if (llPosition < 0 || lLength < 0) return E_INVALIDARG;
  LONG got = source_->SourceReadAt(llPosition, lLength, pBuffer);
  if (got < 0) return E_FAIL;
  return got == lLength ? S_OK : S_FALSE;
}

STDMETHODIMP AsyncReaderPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
  if (pTotal == nullptr || pAvailable == nullptr) return E_POINTER;
  *pTotal = *pAvailable = source_->SourceSize();
  return S_OK;
}

STDMETHODIMP AsyncReaderPin::BeginFlush() {
  std::lock_guard<std::mutex> lock(requestLock_);
  flushing_ = true;
  // Set even with nothing queued, so that a sleeping WaitForNext wakes, sees flushing_ and
  // returns.
  doneEvent_.Set();
  return S_OK;
}

STDMETHODIMP AsyncReaderPin::EndFlush() {
  std::lock_guard<std::mutex> lock(requestLock_);
  flushing_ = false;
  // Samples still queued keep the event set; clearing it would leave them waiting with nothing to
  // wake their reader.
  if (done_.empty()) doneEvent_.Reset();
  return S_OK;
}

// ---- The filter -------------------------------------------------------------------------------

AsyncReader::AsyncReader(LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(NAME("File Source (Async)"), outer, &lock_, CLSID_AsyncReader, phr), pin_(NAME("Async Reader Output"), this, this, &lock_, phr) {}

AsyncReader::~AsyncReader() = default;

STDMETHODIMP AsyncReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The pin is a member and exists from construction, but it stays hidden until Load has settled the
// type it offers.
int AsyncReader::GetPinCount() {
  CAutoLock lock(&lock_);
  return loaded_ ? 1 : 0;
}

CBasePin* AsyncReader::GetPin(int n) {
  CAutoLock lock(&lock_);
  return loaded_ && n == 0 ? &pin_ : nullptr;
}

STDMETHODIMP AsyncReader::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
  if (pszFileName == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  if (loaded_) return E_UNEXPECTED;  // one file per source
  DWORD err = file_.Open(NativePath(pszFileName));
  if (err != 0) return HRESULT_FROM_WIN32(err);

  BYTE head[kProbeBytes] = {};
  // A failed or empty read does not fail Load; the probe then sees zero bytes and yields
  // MEDIASUBTYPE_NULL.
  LONG got = file_.ReadAt(0, sizeof head, head);
  type_ = PullStreamType(StreamSubtypeFromBytes(head, got > 0 ? static_cast<size_t>(got) : 0), pmt);
  path_ = pszFileName;
  // Set last, after the file, type and path are in place, because GetPin and GetCurFile take it as
  // the sign that they are valid. A failed open returns earlier, so Load may be tried again with
  // another name.
  loaded_ = true;
  // Makes enumerators created before the load notice that the pin list has changed.
  IncrementPinVersion();
  return S_OK;
}

CMediaType PullStreamType(REFGUID probed, const AM_MEDIA_TYPE* requested) {
  CMediaType type(&MEDIATYPE_Stream);
  GUID subtype = probed;
  // Just the subtype of the request is used; its major type and format block are ignored.
  if (requested != nullptr && !IsEqualGUID(requested->subtype, GUID_NULL)) subtype = requested->subtype;
  type.SetSubtype(&subtype);
  // A byte stream has no larger unit, so it is described as fixed samples of one byte.
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = 1;
  return type;
}

HRESULT AnswerCurFile(const std::wstring& name, const CMediaType& type, LPOLESTR* ppszFileName,
                      AM_MEDIA_TYPE* pmt) {
  // The name is allocated with CoTaskMemAlloc and belongs to the caller, which also owns the
  // format block that CopyMediaType duplicates.
  HRESULT hr = AMGetWideString(name.c_str(), ppszFileName);
  if (FAILED(hr)) return hr;
  if (pmt != nullptr) {
    hr = CopyMediaType(pmt, &type);
    if (FAILED(hr)) {
      CoTaskMemFree(*ppszFileName);
      *ppszFileName = nullptr;
      return hr;
    }
  }
  return S_OK;
}

STDMETHODIMP AsyncReader::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (ppszFileName == nullptr) return E_POINTER;
  *ppszFileName = nullptr;
  CAutoLock lock(&lock_);
  if (!loaded_) return E_FAIL;
  return AnswerCurFile(path_, type_, ppszFileName, pmt);
}

namespace {

// The fallback source for plain files: the graph manager picks it when no source claims the
// file's extension or scheme.
const StockFilterRegistration kAsyncReader({CLSID_AsyncReader,
                                            L"File Source (Async)",
                                            kMeritUnlikely,
                                            CLSID_LegacyAmFilterCategory,
                                            {{true, false, false, {{MEDIATYPE_Stream, GUID_NULL}}}},
                                            &CreateBaseFilter<AsyncReader>,
                                            {},
                                            {}});

}  // namespace

}  // namespace zel_platform
