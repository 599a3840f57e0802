// file_writer.h — the "File writer" stock filter (CLSID_FileWriter): writes a byte stream to
// a file, each sample at the byte offset that its start time gives.
//
// What it does:
// - IFileSinkFilter(2): SetFileName / GetCurFile (the name and the media type given with it),
//   SetMode / GetMode (AM_FILE_OVERWRITE is kept; the file is written afresh on every run
//   either way, so a shorter file never keeps the tail of an older one).
// - One input, "in", that takes MEDIATYPE_Stream of any subtype. Each sample's bytes go to
//   the file at the offset of its start time (a sample without a time goes where the last
//   one ended), so a multiplexer can fill in headers and indexes by sending samples for
//   earlier offsets.
// - The input pin also answers IStream (Seek, Write, Commit; the rest E_NOTIMPL): a filter
//   upstream writes its header through it when it stops, which may be after this filter has
//   stopped, so the file is reopened for such writes when needed.
// - The file is created (truncated) when the filter leaves Stopped; Pause fails when no name
//   is set or the file cannot be created. It is closed on Stop, and again after IStream writes
//   when the filter pauses, changes its name or goes away.
// - End of stream while running posts EC_COMPLETE (while paused, at Run). The filter counts as
//   a renderer (IAMFilterMiscFlags).
//
// Threads and locks: m_lock is the filter lock. m_fileLock guards the name, the mode, the
// media type, the open file and the stream position; the streaming thread (Receive), the
// state-changing thread and any caller of IStream take it around each file operation.
// m_eosLock guards the end-of-stream state.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "base/amfilter.h"

namespace zel_platform {

class FileWriter;

class FileWriterInputPin : public CBaseInputPin, public IStream {
 public:
  FileWriterInputPin(FileWriter* filter, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  // ISequentialStream / IStream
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
  FileWriter* m_writer;
};

class FileWriter : public CBaseFilter, public IFileSinkFilter2, public IAMFilterMiscFlags {
  friend class FileWriterInputPin;

 public:
  FileWriter(LPUNKNOWN pUnk, HRESULT* phr);
  ~FileWriter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_input : nullptr; }

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IFileSinkFilter / IFileSinkFilter2
  STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP SetMode(DWORD dwFlags) override;
  STDMETHODIMP GetMode(DWORD* pdwFlags) override;

  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

 private:
  // With m_fileLock held.
  HRESULT OpenLocked(bool truncate);
  void CloseLocked();
  HRESULT WriteAtLocked(LONGLONG offset, const BYTE* data, LONG length);

  void OnEndOfStream();

  CCritSec m_lock;
  FileWriterInputPin m_input;

  std::mutex m_fileLock;
  std::wstring m_name;          // empty: none set
  CMediaType m_nameType;        // the type given with the name
  DWORD m_mode = 0;
  std::FILE* m_file = nullptr;
  LONGLONG m_position = 0;      // where an untimed sample or an IStream write goes

  std::mutex m_eosLock;
  bool m_running = false;       // the filter is running (as the streaming thread sees it)
  bool m_eos = false;           // end of stream arrived since the filter left Stopped
  bool m_eosSent = false;
};

}  // namespace zel_platform
