// asf_reader.cpp — the "WM ASF Reader" source filter.
#include "wmf/asf_reader.h"

#include <uuids.h>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "kernel/paths.h"

namespace zel_platform {

namespace {

// Feeds the general splitter from a file the filter opens itself. Load opens the file and starts
// the splitter on the internal pin bytes_, whose reads come back to this object as the byte source
// and end in file_. path_ is set last, so a non-empty path_ means a completed Load, which both
// Load and GetCurFile test under loadLock_.
const SplitterKind& AsfReaderKind() {
  static const SplitterKind kind{&CLSID_WMAsfReader, L"WM ASF Reader", "asf", {}, SplitterKind::kByKind, false};
  return kind;
}

// Made by class ID (a graph adds it by hand); never picked by intelligent connection.
const StockFilterRegistration kAsfReader({CLSID_WMAsfReader,
                                          L"WM ASF Reader",
                                          kMeritDoNotUse,
                                          CLSID_LegacyAmFilterCategory,
                                          {{true, false, true,
                                            {{MEDIATYPE_Video, GUID_NULL}, {MEDIATYPE_Audio, GUID_NULL}}}},
                                          &CreateBaseFilter<AsfReader>,
                                          {},
                                          {}});

}  // namespace

AsfReader::AsfReader(LPUNKNOWN outer, HRESULT* phr)
    : MediaSplitter(outer, phr, AsfReaderKind()), type_(PullStreamType(MEDIASUBTYPE_Asf, nullptr)) {
  bytes_ = std::make_unique<AsyncReaderPin>(NAME("ASF Reader bytes"), this, this, &loadLock_, phr);
}

AsfReader::~AsfReader() {
  // The splitter's threads read through bytes_ and file_: they stop before those go.
  CloseStream();
}

STDMETHODIMP AsfReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return MediaSplitter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP AsfReader::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
  if (pszFileName == nullptr) return E_POINTER;
  CAutoLock lock(&loadLock_);
  if (!path_.empty()) return E_UNEXPECTED;  // one file per reader
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  auto file = std::make_unique<ReadableFile>();
  DWORD err = file->Open(NativePath(pszFileName));
  if (err != 0) return HRESULT_FROM_WIN32(err);
  // Must be in place before OpenStream: the splitter reads while it opens, and SourceReadAt
  // answers -1 without a file.
  file_ = std::move(file);
  HRESULT hr = OpenStream(bytes_.get());
  if (FAILED(hr)) {
    // path_ is still empty at this point, so after a refused file Load can be called again with
    // another one.
    file_.reset();
    return hr;
  }
  path_ = pszFileName;
  return S_OK;
}

STDMETHODIMP AsfReader::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (ppszFileName == nullptr) return E_POINTER;
  *ppszFileName = nullptr;
  CAutoLock lock(&loadLock_);
  // Before a successful Load the caller gets E_FAIL and a null name, as the output was cleared
  // above.
  if (path_.empty()) return E_FAIL;
  return AnswerCurFile(path_, type_, ppszFileName, pmt);
}

}  // namespace zel_platform
