// url_reader.h — "File Source (URL)" (CLSID_URLReader): the source for http:// and https://
// names, and for local .asx playlists. Load opens the URL with FFmpeg's HTTP client, tells the
// container by the first bytes (an ASX playlist gets MEDIASUBTYPE_AsxPlaylist, so that the
// "XML Playlist" takes it) and offers it on one output pin as MEDIATYPE_Stream; the parser
// downstream pulls the bytes through IAsyncReader on the pin.
//
// The bytes: when the server answers range requests (and names the length), reads seek on the
// connection and nothing is kept; otherwise the whole body is downloaded into memory at Load.
// Either way the body may not exceed the download limit (SetUrlDownloadLimit, 1 GiB unless set).
// Only http and https are ever opened: a redirect to any other scheme fails the open. A local
// path (a .asx playlist) is read from the file system instead, in place.
//
// Reads complete synchronously, as in "File Source (Async)": Request reads at once and queues
// the finished sample for WaitForNext.
//
// Threads: Load and GetCurFile run on the application's thread under the filter lock; reads come
// from the parser's threads. UrlBytes::lock_ guards the connection, its position and the memory
// copy; requestLock_ guards the queue of finished requests and the flushing flag.
#pragma once

#include <dshow.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/amfilter.h"
#include "dshow/filters/source/async_reader.h"

struct AVIOContext;

namespace zel_platform {

// The largest body a URL source accepts, in bytes; applies to later Loads.
WINBASEAPI void SetUrlDownloadLimit(LONGLONG bytes);
WINBASEAPI LONGLONG UrlDownloadLimit();

// The bytes behind one URL (or one local file).
class UrlBytes {
 public:
  UrlBytes() = default;
  ~UrlBytes();
  UrlBytes(const UrlBytes&) = delete;
  UrlBytes& operator=(const UrlBytes&) = delete;

  // S_OK or the failure of opening it (a 404 answers HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)).
  HRESULT Open(const std::wstring& name);
  LONGLONG Size() const { return size_; }
  // Reads up to length bytes at position; the count read (short at the end), or -1.
  LONG ReadAt(LONGLONG position, LONG length, BYTE* buffer);

 private:
  HRESULT OpenHttp(const std::string& url);
  HRESULT OpenLocal(const std::string& path);
  // Reads the rest of the connection into memory_, within the limit.
  HRESULT DownloadAll(LONGLONG limit);

  std::mutex lock_;
  AVIOContext* io_ = nullptr;  // guarded by lock_; null once everything is in memory_
  LONGLONG ioPosition_ = 0;    // guarded by lock_
  std::vector<BYTE> memory_;   // the whole body when the connection cannot seek
  std::unique_ptr<ReadableFile> local_;  // a local file, read in place
  LONGLONG size_ = 0;
};

class URLReader : public CBaseFilter, public IFileSourceFilter, public AsyncByteSource {
 public:
  URLReader(LPUNKNOWN outer, HRESULT* phr);
  ~URLReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // IFileSourceFilter. Load opens the URL once; a given type's subtype overrides the probe.
  STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  UrlBytes& Bytes() { return bytes_; }
  const CMediaType& StreamType() const override { return type_; }
  LONGLONG SourceSize() override { return bytes_.Size(); }
  LONG SourceReadAt(LONGLONG position, LONG length, BYTE* buffer) override {
    return bytes_.ReadAt(position, length, buffer);
  }

 private:
  CCritSec lock_;  // the filter lock
  AsyncReaderPin pin_;
  UrlBytes bytes_;       // opened once by Load
  std::wstring name_;    // as given to Load; guarded by lock_
  CMediaType type_;      // Stream with the probed subtype
  bool loaded_ = false;  // guarded by lock_
};

// True when the bytes are an ASX playlist: "<ASX" in any case, after an optional UTF-8 byte
// order mark and white space.
bool LooksLikeAsx(const BYTE* bytes, size_t size);

}  // namespace zel_platform
