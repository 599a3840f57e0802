// xml_playlist.cpp — the "XML Playlist": an ASX playlist taken off a stream, not played.
#include "dshow/filters/url/xml_playlist.h"

#include <atlbase.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/filters/url/url_reader.h"

namespace zel_platform {

namespace {

// Extracts the link targets of an ASX playlist from a stream while the input pin is being
// connected. CompleteConnect pulls the text through the other pin's IAsyncReader, checks that it
// opens like a playlist, and hands it to ParseAsxEntries, which finds the REF tags and passes the
// inside of each to HrefOf. The result is stored in the filter under its lock, where Entries
// copies it out, and disconnecting clears it. The scan is a tolerant search for tags, not a full
// XML parse, so malformed text yields fewer entries instead of an error.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Tests a prefix only, so callers that need a whole word check what follows it. lowerWord must be
// in lower case, because only s is folded.
bool MatchesAt(const std::string& s, size_t at, const char* lowerWord) {
  const size_t n = std::strlen(lowerWord);
  if (at + n > s.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Lower(s[at + i]) != lowerWord[i]) return false;
  }
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Works in a single pass and does not look at its own output again: "&amp;lt;" becomes "&lt;", not
// "<". An entity outside the table is copied as it stands.
std::string ResolveEntities(const std::string& v) {
  static const struct {
    const char* name;
    char value;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < v.size();) {
    bool done = false;
    if (v[i] == '&') {
      for (const auto& e : kEntities) {
        if (MatchesAt(v, i, e.name)) {
          out.push_back(e.value);
          i += std::strlen(e.name);
          done = true;
          break;
        }
      }
    }
    if (!done) out.push_back(v[i++]);
  }
  return out;
}

// The HREF value inside the tag text between "<REF" and ">"; false when it has none.
bool HrefOf(const std::string& tag, std::string* href) {
  size_t i = 0;
  while (i < tag.size()) {
    while (i < tag.size() && (IsSpace(tag[i]) || tag[i] == '/')) ++i;
    const size_t nameStart = i;
    while (i < tag.size() && !IsSpace(tag[i]) && tag[i] != '=' && tag[i] != '/') ++i;
    // A name ends at white space, '=' or '/', so in ` HREF = "a"` it is HREF, and the blanks
    // around '=' are skipped separately.
    const std::string name = tag.substr(nameStart, i - nameStart);
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') {
      if (name.empty()) ++i;
      continue;
    }
    ++i;
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    std::string value;
    if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
      const char quote = tag[i++];
      const size_t end = tag.find(quote, i);
      // Without the closing quote there is no telling where the value ends, so the whole tag is
      // given up.
      if (end == std::string::npos) return false;
      value = tag.substr(i, end - i);
      i = end + 1;
    } else {
      // An unquoted value runs to the next white space; '/' does not end it, which keeps a URL
      // whole.
      const size_t start = i;
      while (i < tag.size() && !IsSpace(tag[i])) ++i;
      value = tag.substr(start, i - start);
    }
    // The length test makes the prefix match exact, so an attribute such as "hreflang" is passed
    // over.
    if (name.size() == 4 && MatchesAt(name, 0, "href")) {
      *href = ResolveEntities(value);
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> ParseAsxEntries(const std::string& text) {
  std::vector<std::string> entries;
  size_t i = 0;
  while (entries.size() < kMaxPlaylistEntries) {
    i = text.find('<', i);
    if (i == std::string::npos) break;
    // A comment is skipped as a unit, so a REF inside it is not listed and a '>' inside it does
    // not end it.
    if (text.compare(i, 4, "<!--") == 0) {
      const size_t end = text.find("-->", i + 4);
      // An unclosed comment swallows the rest of the text; the entries found so far are kept.
      if (end == std::string::npos) break;
      i = end + 3;
      continue;
    }
    const size_t close = text.find('>', i);
    if (close == std::string::npos) break;
    // <REF followed by white space, '/' or '>' (not <REFx>).
    if (MatchesAt(text, i + 1, "ref") && i + 4 <= close &&
        (i + 4 == close || IsSpace(text[i + 4]) || text[i + 4] == '/')) {
      std::string href;
      // The substring starts after "<REF": for `<REF HREF="a"/>` close is 14, so ten characters
      // from index 4 are passed on. An empty or overlong value is dropped, not cut short, and does
      // not count towards the entry limit.
      if (HrefOf(text.substr(i + 4, close - (i + 4)), &href) && !href.empty() && href.size() <= kMaxHrefLength) {
        entries.push_back(href);
      }
    }
    i = close + 1;
  }
  return entries;
}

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
