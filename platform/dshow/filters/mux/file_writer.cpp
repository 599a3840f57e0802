// file_writer.cpp — the "File writer" stock filter.
#include "dshow/filters/mux/file_writer.h"

#include <uuids.h>

#include <cerrno>
#include <cstring>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "kernel/paths.h"

namespace zel_platform {

namespace {

// Stores a byte stream in a file: samples reach the input pin, which reads a start time as a byte
// offset and has the filter write there. The pin keeps no file state of its own; it works on the
// filter's open file and write position under m_fileLock, and IStream writes share that position.
// Leaving Stopped opens the file empty, stopping closes it, and a later stream write reopens it
// with its contents kept. Running and end of stream are tracked under m_eosLock, so that
// completion is posted once, by whichever of Run and OnEndOfStream finds both conditions met.
const StockFilterRegistration kFileWriter({CLSID_FileWriter,
                                           L"File writer",
                                           kMeritDoNotUse,
                                           CLSID_LegacyAmFilterCategory,
                                           {{false, true, false, {{MEDIATYPE_Stream, GUID_NULL}}}},
                                           &CreateBaseFilter<FileWriter>,
                                           {},
                                           {}});

// Goes from a C errno through a Win32 code to an HRESULT, so that file errors reach COM callers in
// a form that FAILED recognises.
HRESULT FromErrno(int error) { return HRESULT_FROM_WIN32(ErrorFromErrno(error)); }

}  // namespace

// ---- Input pin --------------------------------------------------------------------------------

FileWriterInputPin::FileWriterInputPin(FileWriter* filter, HRESULT* phr)
    : CBaseInputPin(NAME("file writer input"), filter, &filter->m_lock, phr, L"in"), m_writer(filter) {}

STDMETHODIMP FileWriterInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IStream) return GetInterface(static_cast<IStream*>(this), ppv);
  if (riid == IID_ISequentialStream) return GetInterface(static_cast<ISequentialStream*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

// The major type alone decides; subtype and format are not looked at, so any kind of byte stream
// connects.
HRESULT FileWriterInputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  return IsEqualGUID(*pmt->Type(), MEDIATYPE_Stream) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers one type, at position 0. Position 1 and up give VFW_S_NO_MORE_ITEMS, which is a success
// code, so a caller has to compare with S_OK rather than use SUCCEEDED.
HRESULT FileWriterInputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (pMediaType == nullptr) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  pMediaType->InitMediaType();
  pMediaType->majortype = MEDIATYPE_Stream;
  pMediaType->subtype = GUID_NULL;
  pMediaType->formattype = GUID_NULL;
  return S_OK;
}

// Start times are byte offsets here, not clock times. A sample of 200 bytes with start 1000 fills
// bytes 1000 to 1199 and leaves m_position at 1200, where a following untimed sample lands. The
// stop time is fetched but plays no part.
STDMETHODIMP FileWriterInputPin::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // Compared with S_OK because the base class answers S_FALSE during a flush, and such a sample
  // must not be written.
  if (hr != S_OK) return hr;
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data))) return E_POINTER;
  const LONG length = pSample->GetActualDataLength();
  if (length < 0) return E_INVALIDARG;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  // VFW_E_SAMPLE_TIME_NOT_SET: no offset given, the bytes follow the last ones.
  const bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
  // Held from reading m_position to the end of the write; otherwise a Seek or Write from another
  // thread could move the position in between.
  std::lock_guard<std::mutex> lock(m_writer->m_fileLock);
  const LONGLONG offset = timed ? start : m_writer->m_position;
  if (offset < 0) return E_INVALIDARG;
  hr = m_writer->WriteAtLocked(offset, data, length);
  if (FAILED(hr)) {
    // Makes the base class refuse later samples, so streaming ends at the first failed write;
    // EC_ERRORABORT tells the graph why.
    m_bRunTimeError = true;
    m_writer->NotifyEvent(EC_ERRORABORT, hr, 0);
  }
  return hr;
}

// During a flush CheckStreaming gives S_FALSE, and the end of stream is dropped instead of
// counting for the data that follows the flush.
STDMETHODIMP FileWriterInputPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  m_writer->OnEndOfStream();
  return S_OK;
}

// Forgets an end of stream already seen, so the data after the flush needs its own and completion
// can be posted again. Bytes already written and m_position stay as they are. The filter lock is
// taken before m_eosLock, the same order as in Pause, Run and Stop.
STDMETHODIMP FileWriterInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  HRESULT hr = CBaseInputPin::BeginFlush();
  std::lock_guard<std::mutex> eos(m_writer->m_eosLock);
  m_writer->m_eos = false;
  m_writer->m_eosSent = false;
  return hr;
}

STDMETHODIMP FileWriterInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  return CBaseInputPin::EndFlush();
}

STDMETHODIMP FileWriterInputPin::Read(void*, ULONG, ULONG* pcbRead) {
  if (pcbRead != nullptr) *pcbRead = 0;
  return E_NOTIMPL;
}

// Writes at the shared position and moves it on: after a Seek to 0, writing 8 bytes leaves it at
// 8. The count is zeroed first, so a failing call reports nothing written.
STDMETHODIMP FileWriterInputPin::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = 0;
  if (pv == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(m_writer->m_fileLock);
  if (m_writer->m_file == nullptr) {
    // Written after the filter stopped (a header filled in at the end): the file as it is.
    HRESULT hr = m_writer->OpenLocked(false);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = m_writer->WriteAtLocked(m_writer->m_position, static_cast<const BYTE*>(pv), static_cast<LONG>(cb));
  if (SUCCEEDED(hr)) {
    // A file reopened after Stop may stay open for a long time; without the flush the bytes could
    // sit in the C library's buffer until it is closed.
    std::fflush(m_writer->m_file);
    if (pcbWritten != nullptr) *pcbWritten = cb;
  }
  return hr;
}

// Moves m_position alone; WriteAtLocked places the file itself before each write. An untimed
// sample would therefore also follow a Seek.
STDMETHODIMP FileWriterInputPin::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
  std::lock_guard<std::mutex> lock(m_writer->m_fileLock);
  LONGLONG base = 0;
  switch (dwOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = m_writer->m_position; break;
    // The end is measured on the file, which has to be open for that. With 5000 bytes in it, a
    // move of -8 gives 4992.
    case STREAM_SEEK_END: {
      if (m_writer->m_file == nullptr) {
        HRESULT hr = m_writer->OpenLocked(false);
        if (FAILED(hr)) return hr;
      }
      if (std::fseek(m_writer->m_file, 0, SEEK_END) != 0) return STG_E_SEEKERROR;
      base = static_cast<LONGLONG>(ftello(m_writer->m_file));
      break;
    }
    default: return STG_E_INVALIDFUNCTION;
  }
  const LONGLONG target = base + dlibMove.QuadPart;
  // Rejected before m_position is assigned, so a bad Seek leaves the old position in force. A
  // target past the end is accepted.
  if (target < 0) return STG_E_INVALIDFUNCTION;
  m_writer->m_position = target;
  if (plibNewPosition != nullptr) plibNewPosition->QuadPart = static_cast<ULONGLONG>(target);
  return S_OK;
}

STDMETHODIMP FileWriterInputPin::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
STDMETHODIMP FileWriterInputPin::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
  return E_NOTIMPL;
}
// The flags are ignored: there is no transaction, just a flush. With no file open there is nothing
// pending, and the call succeeds.
STDMETHODIMP FileWriterInputPin::Commit(DWORD) {
  std::lock_guard<std::mutex> lock(m_writer->m_fileLock);
  if (m_writer->m_file != nullptr) std::fflush(m_writer->m_file);
  return S_OK;
}
STDMETHODIMP FileWriterInputPin::Revert() { return E_NOTIMPL; }
STDMETHODIMP FileWriterInputPin::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
STDMETHODIMP FileWriterInputPin::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
STDMETHODIMP FileWriterInputPin::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }
STDMETHODIMP FileWriterInputPin::Clone(IStream** ppstm) {
  if (ppstm != nullptr) *ppstm = nullptr;
  return E_NOTIMPL;
}

// ---- Filter -----------------------------------------------------------------------------------

FileWriter::FileWriter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("File writer"), pUnk, &m_lock, CLSID_FileWriter), m_input(this, phr) {}

// Stop may not have been the last to touch the file: a stream write after it leaves the file open,
// and this closes it.
FileWriter::~FileWriter() {
  std::lock_guard<std::mutex> lock(m_fileLock);
  CloseLocked();
}

STDMETHODIMP FileWriter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
  if (riid == IID_IFileSinkFilter2) return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Without truncate the file is opened for update, which keeps its contents but needs it to exist,
// so a missing file is created by the second fopen. With truncate that second fopen is the only
// one and empties the file. An unset name fails here, which is what makes Pause fail.
HRESULT FileWriter::OpenLocked(bool truncate) {
  CloseLocked();
  if (m_name.empty()) return E_FAIL;
  const std::string path = NativePath(m_name.c_str());
  std::FILE* f = nullptr;
  if (!truncate) f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) f = std::fopen(path.c_str(), "w+b");
  if (f == nullptr) return FromErrno(errno);
  m_file = f;
  // A new run starts at the beginning; a reopening for stream writes keeps the position that
  // a Seek gave.
  if (truncate) m_position = 0;
  return S_OK;
}

void FileWriter::CloseLocked() {
  if (m_file != nullptr) std::fclose(m_file);
  // Null marks the file as closed: Write and Seek test it to decide on reopening, and a repeated
  // close does nothing.
  m_file = nullptr;
}

// m_position moves only after success, so a failed write leaves it where it was. A length of 0
// still moves it: an empty sample at offset 500 sends the next untimed one to 500.
HRESULT FileWriter::WriteAtLocked(LONGLONG offset, const BYTE* data, LONG length) {
  if (m_file == nullptr) return E_UNEXPECTED;
  if (fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0) return FromErrno(errno);
  if (length > 0 && std::fwrite(data, 1, static_cast<size_t>(length), m_file) != static_cast<size_t>(length)) {
    // A short fwrite may leave errno at 0; ENOSPC then stands in, so that the result is still an
    // error.
    return FromErrno(errno != 0 ? errno : ENOSPC);
  }
  m_position = offset + length;
  return S_OK;
}

// Clears m_running first, so an end of stream that arrives while paused is kept for Run to
// announce.
STDMETHODIMP FileWriter::Pause() {
  CAutoLock lock(&m_lock);
  {
    std::lock_guard<std::mutex> eos(m_eosLock);
    m_running = false;
  }
  // Only the step out of Stopped opens the file. Pausing a running filter must skip this, since
  // opening truncates what has been written.
  if (m_State == State_Stopped) {
    {
      std::lock_guard<std::mutex> file(m_fileLock);
      HRESULT hr = OpenLocked(true);
      // Returns before the base class changes state, so the filter stays Stopped when the file
      // cannot be opened.
      if (FAILED(hr)) return hr;
    }
    std::lock_guard<std::mutex> eos(m_eosLock);
    m_eos = false;
    m_eosSent = false;
  }
  return CBaseFilter::Pause();
}

STDMETHODIMP FileWriter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_lock);
  HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  bool send = false;
  {
    std::lock_guard<std::mutex> eos(m_eosLock);
    m_running = true;
    // An unconnected input will never see end of stream: nothing to wait for.
    if (!m_input.IsConnected()) m_eos = true;
    send = m_eos && !m_eosSent;
    if (send) m_eosSent = true;
  }
  // Posted after m_eosLock is released; m_eosSent was set under it, so OnEndOfStream cannot post
  // the same completion again.
  if (send) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  return S_OK;
}

// With m_running cleared first, a late end of stream posts nothing. The base class stops the pins
// before the file is closed, and m_fileLock makes the close wait for a write in progress.
STDMETHODIMP FileWriter::Stop() {
  CAutoLock lock(&m_lock);
  {
    std::lock_guard<std::mutex> eos(m_eosLock);
    m_running = false;
  }
  HRESULT hr = CBaseFilter::Stop();
  std::lock_guard<std::mutex> file(m_fileLock);
  CloseLocked();
  return hr;
}

// Flushes before announcing, so whoever reacts to EC_COMPLETE finds the bytes in the file. The two
// locks are taken one after the other, not nested, so no order between them arises.
void FileWriter::OnEndOfStream() {
  {
    std::lock_guard<std::mutex> file(m_fileLock);
    if (m_file != nullptr) std::fflush(m_file);
  }
  bool send = false;
  {
    std::lock_guard<std::mutex> eos(m_eosLock);
    m_eos = true;
    send = m_running && !m_eosSent;
    if (send) m_eosSent = true;
  }
  if (send) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

STDMETHODIMP FileWriter::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
  if (pszFileName == nullptr) return E_POINTER;
  if (pszFileName[0] == L'\0') return E_INVALIDARG;
  CAutoLock lock(&m_lock);
  if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  std::lock_guard<std::mutex> file(m_fileLock);
  // A file reopened by a stream write belongs to the old name; closing it makes the next write
  // open the new one.
  CloseLocked();
  m_name = pszFileName;
  // Reset even when no type is given, or GetCurFile would return the type of the previous name.
  m_nameType.InitMediaType();
  m_nameType.ResetFormatBuffer();
  if (pmt != nullptr) return m_nameType.Set(*pmt);
  return S_OK;
}

// The name is a fresh copy that the caller frees with CoTaskMemFree. If copying the type fails,
// the name is freed and nulled again, so a failed call leaves nothing to release.
STDMETHODIMP FileWriter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (ppszFileName == nullptr) return E_POINTER;
  *ppszFileName = nullptr;
  std::lock_guard<std::mutex> file(m_fileLock);
  if (m_name.empty()) return E_FAIL;
  HRESULT hr = AMGetWideString(m_name.c_str(), ppszFileName);
  if (FAILED(hr)) return hr;
  if (pmt != nullptr) {
    hr = CopyMediaType(pmt, &m_nameType);
    if (FAILED(hr)) {
      CoTaskMemFree(*ppszFileName);
      *ppszFileName = nullptr;
    }
  }
  return hr;
}

STDMETHODIMP FileWriter::SetMode(DWORD dwFlags) {
  // Any bit other than AM_FILE_OVERWRITE is refused, and the stored mode then stays unchanged.
  if ((dwFlags & ~static_cast<DWORD>(AM_FILE_OVERWRITE)) != 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> file(m_fileLock);
  m_mode = dwFlags;
  return S_OK;
}

STDMETHODIMP FileWriter::GetMode(DWORD* pdwFlags) {
  if (pdwFlags == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> file(m_fileLock);
  *pdwFlags = m_mode;
  return S_OK;
}

}  // namespace zel_platform
