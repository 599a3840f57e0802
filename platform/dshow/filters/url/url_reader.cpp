// url_reader.cpp — "File Source (URL)": an HTTP body's bytes on a pull pin.
#include "dshow/filters/url/url_reader.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/filters/source/async_reader.h"
#include "kernel/paths.h"

namespace zel_platform {

namespace {

// Turns a web URL or a local path into a readable run of bytes and offers it on one pull pin. Load
// has UrlBytes open the name, probes up to 1024 leading bytes to choose the stream subtype, and
// only then sets loaded_, which makes the pin visible. Reads on the pin's behalf arrive at
// UrlBytes::ReadAt, which serves them from a local file, the memory copy or the live connection,
// whichever Open left in place. Opening must come first, because size_ bounds the reads and stays
// zero until then.
constexpr LONGLONG kDefaultDownloadLimit = 1LL << 30;
// Atomic because the setter takes no lock. OpenHttp reads it once, so a change during a download
// does not affect that download.
std::atomic<LONGLONG> gDownloadLimit{kDefaultDownloadLimit};

constexpr size_t kProbeBytes = 1024;
constexpr int kChunk = 64 * 1024;
// A server that stops answering fails the read after this long (microseconds, FFmpeg's unit).
constexpr const char* kReadTimeoutUs = "20000000";

// ASCII passes through unchanged, '%' included, so a URL that is already escaped is not escaped
// twice. U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9, written as
// "%C3%A9".
std::string Narrow(const std::wstring& s) {
  std::string out;
  out.reserve(s.size());
  for (wchar_t c : s) {
    if (c > 0 && c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // URLs are ASCII on the wire: anything else is percent-encoded as UTF-8.
      char utf8[4];
      int n = 0;
      const unsigned u = static_cast<unsigned>(c);
      if (u < 0x800) {
        utf8[n++] = static_cast<char>(0xC0 | (u >> 6));
      } else if (u < 0x10000) {
        utf8[n++] = static_cast<char>(0xE0 | (u >> 12));
        utf8[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      } else {
        utf8[n++] = static_cast<char>(0xF0 | (u >> 18));
        utf8[n++] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        utf8[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      }
      // The last byte carries the low six bits in all three lengths, so the branches leave it to
      // this line.
      utf8[n++] = static_cast<char>(0x80 | (u & 0x3F));
      static const char* hex = "0123456789ABCDEF";
      for (int i = 0; i < n; ++i) {
        // Unsigned, so that the shift below gives a table index from 0 to 15 even for bytes above
        // 0x7F.
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        out.push_back('%');
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
      }
    }
  }
  return out;
}

// Only s is folded to lower case, so prefix must be given in lower case.
bool HasPrefixNoCase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

bool IsHttpName(const std::string& s) { return HasPrefixNoCase(s, "http://") || HasPrefixNoCase(s, "https://"); }

// Codes not listed here, a timed-out read among them, come out as the general "cannot load"
// failure.
HRESULT FromAvError(int err) {
  switch (err) {
    case AVERROR_HTTP_NOT_FOUND:
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case AVERROR_HTTP_FORBIDDEN:
    case AVERROR_HTTP_UNAUTHORIZED:
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case AVERROR(ENOMEM):
      return E_OUTOFMEMORY;
    default:
      return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  }
}

}  // namespace

// Zero or a negative value restores the default instead of blocking all downloads.
void SetUrlDownloadLimit(LONGLONG bytes) { gDownloadLimit = bytes > 0 ? bytes : kDefaultDownloadLimit; }
LONGLONG UrlDownloadLimit() { return gDownloadLimit; }

bool LooksLikeAsx(const BYTE* b, size_t n) {
  size_t i = 0;
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) i = 3;
  while (i < n && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n')) ++i;
  static const char tag[] = "<asx";
  // i never passes n, so the subtraction cannot wrap; empty or all-blank input ends here with too
  // few bytes left for the tag.
  if (n - i < 4) return false;
  for (size_t k = 0; k < 4; ++k) {
    if (std::tolower(b[i + k]) != tag[k]) return false;
  }
  return true;
}

// ---- UrlBytes -------------------------------------------------------------------------------

UrlBytes::~UrlBytes() {
  if (io_ != nullptr) avio_closep(&io_);
}

HRESULT UrlBytes::Open(const std::wstring& name) {
  const std::string narrow = Narrow(name);
  if (IsHttpName(narrow)) return OpenHttp(narrow);
  if (narrow.find("://") != std::string::npos) return VFW_E_UNKNOWN_FILE_TYPE;
  // The path comes from the original name, since narrow has its non-ASCII characters
  // percent-encoded and would name a different file.
  return OpenLocal(NativePath(name.c_str()));
}

HRESULT UrlBytes::OpenHttp(const std::string& url) {
  AVDictionary* opts = nullptr;
  // Only the web's own protocols: FFmpeg follows redirects inside its HTTP client, and this
  // keeps a Location naming any other scheme (file:, data:, a subprocess...) from being opened.
  av_dict_set(&opts, "protocol_whitelist", "http,https,tcp,tls", 0);
  av_dict_set(&opts, "rw_timeout", kReadTimeoutUs, 0);
  AVIOContext* io = nullptr;
  const int err = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, &opts);
  // avio_open2 leaves the options it did not use in the dictionary, so it is freed on success and
  // failure alike.
  av_dict_free(&opts);
  if (err < 0 || io == nullptr) return FromAvError(err);
  // Where the redirects ended: it must still be the web.
  uint8_t* location = nullptr;
  // The option belongs to the protocol's context below the AVIOContext, hence the search through
  // children. The string returned is a copy that has to be freed here.
  if (av_opt_get(io, "location", AV_OPT_SEARCH_CHILDREN, &location) >= 0 && location != nullptr) {
    const bool web = IsHttpName(reinterpret_cast<const char*>(location));
    av_free(location);
    if (!web) {
      avio_closep(&io);
      return VFW_E_UNKNOWN_FILE_TYPE;
    }
  }
  const LONGLONG limit = UrlDownloadLimit();
  // Negative when the server names no length. Such a body passes the check below, and DownloadAll
  // applies the limit while reading.
  const LONGLONG size = avio_size(io);
  if (size > limit) {
    avio_closep(&io);
    return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  }
  // Held through DownloadAll as well, so a ReadAt from another thread waits until the body is
  // complete.
  std::lock_guard<std::mutex> lock(lock_);
  io_ = io;
  ioPosition_ = 0;
  if (size >= 0 && (io->seekable & AVIO_SEEKABLE_NORMAL) != 0) {
    size_ = size;
    return S_OK;
  }
  // No ranges (or no length): the body is read once, into memory.
  return DownloadAll(limit);
}

// The caller holds lock_. On success io_ ends up null, which is how ReadAt knows to use memory_.
HRESULT UrlBytes::DownloadAll(LONGLONG limit) {
  std::vector<BYTE> chunk(kChunk);
  for (;;) {
    const int got = avio_read(io_, chunk.data(), kChunk);
    if (got == AVERROR_EOF || got == 0) break;
    if (got < 0) {
      avio_closep(&io_);
      return FromAvError(got);
    }
    // Tested before the append, so memory_ never grows past the limit; a body of exactly limit
    // bytes is accepted.
    if (static_cast<LONGLONG>(memory_.size()) + got > limit) {
      avio_closep(&io_);
      memory_.clear();
      return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    }
    memory_.insert(memory_.end(), chunk.begin(), chunk.begin() + got);
  }
  avio_closep(&io_);
  size_ = static_cast<LONGLONG>(memory_.size());
  return S_OK;
}

HRESULT UrlBytes::OpenLocal(const std::string& path) {
  auto file = std::make_unique<ReadableFile>();
  const DWORD err = file->Open(path);
  if (err != 0) return HRESULT_FROM_WIN32(err);
  std::lock_guard<std::mutex> lock(lock_);
  size_ = file->Size();
  local_ = std::move(file);
  return S_OK;
}

// A request that crosses the end is shortened: with size_ 1000, position 900 and length 200 give
// 100 bytes. At or past the end the answer is 0, not an error.
LONG UrlBytes::ReadAt(LONGLONG position, LONG length, BYTE* buffer) {
  if (position < 0 || length < 0) return -1;
  std::lock_guard<std::mutex> lock(lock_);
  if (position >= size_) return 0;
  // The minimum is taken in 64 bits and cannot exceed the original length, so the cast back to
  // LONG loses nothing.
  length = static_cast<LONG>(std::min<LONGLONG>(length, size_ - position));
  if (local_ != nullptr) return local_->ReadAt(position, length, buffer);
  if (io_ == nullptr) {
    if (length > 0) std::memcpy(buffer, memory_.data() + position, static_cast<size_t>(length));
    return length;
  }
  // Reads that follow one another skip the seek, which over HTTP can mean a new request.
  if (position != ioPosition_) {
    if (avio_seek(io_, position, SEEK_SET) < 0) return -1;
    ioPosition_ = position;
  }
  LONG total = 0;
  // avio_read may return less than asked for, so it is repeated until the request is filled or the
  // stream ends or fails.
  while (total < length) {
    const int got = avio_read(io_, buffer + total, length - total);
    if (got <= 0) break;
    total += got;
  }
  ioPosition_ += total;
  // Bytes already read are reported even if a later read failed; -1 is for a request that got
  // nothing.
  return total == 0 && length > 0 ? -1 : total;
}

// ---- The filter -------------------------------------------------------------------------------

URLReader::URLReader(LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(NAME("File Source (URL)"), outer, &lock_, CLSID_URLReader, phr), pin_(NAME("URL Reader Output"), this, this, &lock_, phr) {}

URLReader::~URLReader() = default;

STDMETHODIMP URLReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int URLReader::GetPinCount() {
  CAutoLock lock(&lock_);
  // There is no pin before Load, because its media type is not known until the content has been
  // probed.
  return loaded_ ? 1 : 0;
}

CBasePin* URLReader::GetPin(int n) {
  CAutoLock lock(&lock_);
  return loaded_ && n == 0 ? &pin_ : nullptr;
}

STDMETHODIMP URLReader::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
  if (pszFileName == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  if (loaded_) return E_UNEXPECTED;  // one URL per source
  HRESULT hr = bytes_.Open(pszFileName);
  // loaded_ is still false here, so a failed open does not use up the one Load.
  if (FAILED(hr)) return hr;

  BYTE head[kProbeBytes] = {};
  const LONG got = bytes_.ReadAt(0, sizeof head, head);
  // A failed probe counts as no bytes and does not fail the Load; the subtype is then chosen from
  // empty data.
  const size_t have = got > 0 ? static_cast<size_t>(got) : 0;
  type_ = PullStreamType(LooksLikeAsx(head, have) ? MEDIASUBTYPE_AsxPlaylist : StreamSubtypeFromBytes(head, have),
                         pmt);
  name_ = pszFileName;
  loaded_ = true;
  // Tells pin enumerators created before the Load that their view, without the pin, is out of
  // date.
  IncrementPinVersion();
  return S_OK;
}

STDMETHODIMP URLReader::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (ppszFileName == nullptr) return E_POINTER;
  *ppszFileName = nullptr;
  CAutoLock lock(&lock_);
  if (!loaded_) return E_FAIL;
  return AnswerCurFile(name_, type_, ppszFileName, pmt);
}

namespace {

// The source for web names, and for local playlists: an .asx file comes out as the playlist
// stream, which the "XML Playlist" takes.
const StockFilterRegistration kURLReader({CLSID_URLReader,
                                          L"File Source (URL)",
                                          kMeritUnlikely,
                                          CLSID_LegacyAmFilterCategory,
                                          {{true, false, false, {{MEDIATYPE_Stream, GUID_NULL}}}},
                                          &CreateBaseFilter<URLReader>,
                                          {L".asx"},
                                          {L"http://", L"https://"}});

}  // namespace

}  // namespace zel_platform
