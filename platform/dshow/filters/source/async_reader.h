// async_reader.h — "File Source (Async)" (CLSID_AsyncReader): the source for plain files. It
// opens a file (IFileSourceFilter::Load), tells its container by the first bytes, and offers it
// on one output pin as MEDIATYPE_Stream with that subtype; the parser downstream pulls the bytes
// through IAsyncReader on the pin.
//
// Reads complete synchronously: Request reads at once and queues the finished sample for
// WaitForNext, so the pin needs no thread of its own. BeginFlush fails later requests and wakes
// a WaitForNext; EndFlush lets them through again.
//
// Threads: Load and GetCurFile run on the application's thread under the filter lock; reads come
// from the parser's threads (its streaming thread and, while connecting, the application's) and
// use pread on the one descriptor, which needs no lock. requestLock_ guards the queue of
// finished requests and the flushing flag.
#pragma once

#include <dshow.h>

#include <deque>
#include <mutex>
#include <string>

#include "base/amfilter.h"

namespace zel_platform {

class AsyncReader;

// The bytes of one open file, for the pin's reads.
class ReadableFile {
 public:
  ReadableFile() = default;
  ~ReadableFile();
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  // 0 or the Win32 error of opening it. Only a regular file opens: a directory, FIFO, socket or
  // device answers ERROR_ACCESS_DENIED at once, without waiting for a writer or a device.
  DWORD Open(const std::string& nativePath);
  bool IsOpen() const { return fd_ >= 0; }
  LONGLONG Size() const { return size_; }
  // Reads up to length bytes at position; the count read (short at the end of the file), or -1.
  LONG ReadAt(LONGLONG position, LONG length, BYTE* buffer) const;

 private:
  int fd_ = -1;
  LONGLONG size_ = 0;
};

// The container a file's first bytes announce, as a MEDIATYPE_Stream subtype: RIFF AVI and WAVE,
// MPEG-1 system and MPEG-2 program streams, MPEG transport streams, ASF; MEDIASUBTYPE_NULL when
// none of these.
GUID StreamSubtypeFromBytes(const BYTE* bytes, size_t size);

// The MEDIATYPE_Stream type a pull-mode source offers: the probed subtype, unless the caller of
// Load named one.
CMediaType PullStreamType(REFGUID probed, const AM_MEDIA_TYPE* requested);

// IFileSourceFilter::GetCurFile of a loaded source: a copy of its name and, when asked, of its
// type (the name is freed again when the type cannot be copied).
HRESULT AnswerCurFile(const std::wstring& name, const CMediaType& type, LPOLESTR* ppszFileName,
                      AM_MEDIA_TYPE* pmt);

// What an IAsyncReader pin reads: the bytes of an open file or of a download, and the stream
// type it offers. The filter that owns the pin provides it.
class AsyncByteSource {
 public:
  virtual LONGLONG SourceSize() = 0;
  // Up to length bytes at position; the count read (short at the end), or -1.
  virtual LONG SourceReadAt(LONGLONG position, LONG length, BYTE* buffer) = 0;
  virtual const CMediaType& StreamType() const = 0;

 protected:
  ~AsyncByteSource() = default;
};

// The output pin of the pull-mode sources ("File Source (Async)", "File Source (URL)"):
// MEDIATYPE_Stream with IAsyncReader over the owner's bytes.
class AsyncReaderPin : public CBasePin, public IAsyncReader {
 public:
  AsyncReaderPin(LPCTSTR objectName, CBaseFilter* filter, AsyncByteSource* source, CCritSec* lock, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

  // IAsyncReader
  STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                IMemAllocator** ppActual) override;
  STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
  STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
  STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
  STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
  STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
  // IAsyncReader and IPin name their flush alike, so one pair serves both: the requests fail
  // from BeginFlush until EndFlush.
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

 private:
  struct Done {
    IMediaSample* sample;  // referenced while queued
    DWORD_PTR user;
    HRESULT hr;
  };
  // Reads the byte range that pSample's times give (bytes times UNITS) into it.
  HRESULT ReadIntoSample(IMediaSample* pSample);

  AsyncByteSource* source_;
  std::mutex requestLock_;
  std::deque<Done> done_;     // guarded by requestLock_
  bool flushing_ = false;     // guarded by requestLock_
  CAMEvent doneEvent_{TRUE};  // set while done_ is not empty or flushing_
};

class AsyncReader : public CBaseFilter, public IFileSourceFilter, public AsyncByteSource {
 public:
  AsyncReader(LPUNKNOWN outer, HRESULT* phr);
  ~AsyncReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // IFileSourceFilter. Load opens the file once; a given type's subtype overrides the probe.
  STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  const ReadableFile& File() const { return file_; }
  const CMediaType& StreamType() const override { return type_; }
  LONGLONG SourceSize() override { return file_.Size(); }
  LONG SourceReadAt(LONGLONG position, LONG length, BYTE* buffer) override {
    return file_.ReadAt(position, length, buffer);
  }

 private:
  CCritSec lock_;  // the filter lock
  AsyncReaderPin pin_;
  ReadableFile file_;    // opened once by Load
  std::wstring path_;    // as given to Load; guarded by lock_
  CMediaType type_;      // Stream with the probed subtype
  bool loaded_ = false;  // guarded by lock_
};

}  // namespace zel_platform
