// xml_playlist.cpp — the "XML Playlist": an ASX playlist taken off a stream, not played.
#include "dshow/filters/url/xml_playlist.h"

#include <atlbase.h>

#include <algorithm>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/filters/url/url_reader.h"

namespace zel_platform {

// ---- The input pin ----------------------------------------------------------------------------

XmlPlaylistInputPin::XmlPlaylistInputPin(XmlPlaylist* filter, CCritSec* lock, HRESULT* phr)
    : CBasePin(NAME("XML Playlist Input"), filter, lock, phr, L"Input", PINDIR_INPUT), playlist_(filter) {}

HRESULT XmlPlaylistInputPin::CheckMediaType(const CMediaType* pmt) {
  if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Stream)) return S_FALSE;
  // A stream of unknown kind may still be a playlist: CompleteConnect looks at its first bytes.
  if (!IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_AsxPlaylist) && !IsEqualGUID(*pmt->Subtype(), GUID_NULL)) {
    return S_FALSE;
  }
  return S_OK;
}

// Reading and parsing come before the base class call, so a stream that is not a playlist fails
// the connection and the graph can try another filter.
HRESULT XmlPlaylistInputPin::CompleteConnect(IPin* pReceivePin) {
  ATL::CComQIPtr<IAsyncReader> reader(pReceivePin);
  if (reader == nullptr) return VFW_E_NO_TRANSPORT;
  LONGLONG total = 0, available = 0;
  HRESULT hr = reader->Length(&total, &available);
  if (FAILED(hr)) return hr;
  // A negative length becomes zero and a long one is capped, so at most the first 1 << 20 bytes
  // are parsed and later entries are not seen.
  const LONG want = static_cast<LONG>(std::min<LONGLONG>(std::max<LONGLONG>(total, 0), kMaxPlaylistBytes));
  std::string text(static_cast<size_t>(want), '\0');
  if (want > 0) {
    hr = reader->SyncRead(0, want, reinterpret_cast<BYTE*>(&text[0]));
    if (FAILED(hr)) return hr;
  }
  // An empty stream fails here too, as it has no "<asx" to find.
  if (!LooksLikeAsx(reinterpret_cast<const BYTE*>(text.data()), text.size())) return VFW_E_TYPE_NOT_ACCEPTED;
  std::vector<std::string> entries = ParseAsxEntries(text);
  {
    CAutoLock lock(&playlist_->lock_);
    playlist_->entries_ = std::move(entries);
  }
  return CBasePin::CompleteConnect(pReceivePin);
}

HRESULT XmlPlaylistInputPin::BreakConnect() {
  {
    CAutoLock lock(&playlist_->lock_);
    playlist_->entries_.clear();
  }
  return CBasePin::BreakConnect();
}

// ---- The filter -------------------------------------------------------------------------------

XmlPlaylist::XmlPlaylist(LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(NAME("XML Playlist"), outer, &lock_, CLSID_XMLPlaylist, phr), input_(this, &lock_, phr) {}

XmlPlaylist::~XmlPlaylist() = default;

// Returns a copy made under the lock, so the caller's list stays intact when the pin is
// disconnected.
std::vector<std::string> XmlPlaylist::Entries() {
  CAutoLock lock(&lock_);
  return entries_;
}

namespace {

// Above the general splitter, so that a playlist stream is taken here first; it has no outputs,
// so the stream ends here.
const StockFilterRegistration kXmlPlaylist({CLSID_XMLPlaylist,
                                            L"XML Playlist",
                                            kMeritNormal,
                                            CLSID_LegacyAmFilterCategory,
                                            {{false, false, false, {{MEDIATYPE_Stream, MEDIASUBTYPE_AsxPlaylist}}}},
                                            &CreateBaseFilter<XmlPlaylist>,
                                            {},
                                            {}});

}  // namespace

}  // namespace zel_platform
