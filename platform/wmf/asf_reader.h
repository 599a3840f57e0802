// asf_reader.h — the "WM ASF Reader" stock filter (CLSID_WMAsfReader): a source that opens an
// ASF (Windows Media) file itself through IFileSourceFilter and offers its streams on output
// pins "Video" and "Audio" (then "Video 2" ...), with no input pin.
//
// The streams leave compressed, in the types the platform's decoders take (WMV1/WMV2/WMV3
// FOURCC subtypes with a VIDEOINFOHEADER whose biCompression is the code, WMA wave-tag
// subtypes with the WAVEFORMATEX and its codec data): a graph renders each pin through a
// decoder, so swapping the reader for one on another file keeps the filters behind the
// decoders and a file whose video is coded differently shows as a different subtype.
//
// It is the general splitter (dshow/filters/source/media_splitter.h) fed from the file it
// opened instead of an input pin: demuxing, seeking (IMediaSeeking on the pins), the demux and
// delivery threads and their locks are the splitter's. Load runs once, on the application's
// thread under the reader's own lock; the file's bytes are read with pread, which needs none.
#pragma once

#include <dshow.h>

#include <memory>
#include <string>

#include "dshow/filters/source/async_reader.h"
#include "dshow/filters/source/media_splitter.h"

namespace zel_platform {

class AsfReader : public MediaSplitter, public IFileSourceFilter, public AsyncByteSource {
 public:
  AsfReader(LPUNKNOWN outer, HRESULT* phr);
  ~AsfReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFileSourceFilter. Load opens one file per reader; a file FFmpeg does not read as ASF is
  // refused (VFW_E_UNSUPPORTED_STREAM) and leaves the reader unloaded.
  STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  // AsyncByteSource: the open file, for the splitter's reads.
  LONGLONG SourceSize() override { return file_ != nullptr ? file_->Size() : 0; }
  LONG SourceReadAt(LONGLONG position, LONG length, BYTE* buffer) override {
    return file_ != nullptr ? file_->ReadAt(position, length, buffer) : -1;
  }
  const CMediaType& StreamType() const override { return type_; }

 private:
  CCritSec loadLock_;  // Load and GetCurFile; the internal byte pin's lock
  std::unique_ptr<ReadableFile> file_;  // loadLock_ while loading; then fixed until we go
  CMediaType type_;
  std::unique_ptr<AsyncReaderPin> bytes_;  // never shown as a pin: the splitter reads through it
  std::wstring path_;                      // loadLock_; empty until loaded
};

}  // namespace zel_platform
