// asx_entries.cpp — the entries of an ASX playlist, read from its text.
#include "dshow/filters/url/asx_entries.h"

#include <cctype>
#include <cstring>

namespace zel_platform {

namespace {

// Pulls the HREF values out of playlist text with one forward scan, not an XML parser, so text
// that breaks off early still yields the entries found before the break. ParseAsxEntries finds
// each tag and hands the text after a REF name to HrefOf, which walks the attributes and passes
// the wanted value through ResolveEntities. Names are compared by MatchesAt, which folds the case
// of the text. No state is kept between calls.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Folds the case of s alone, so lowerWord must already be lower case. This is a prefix test: what
// follows the word is the caller's to check.
bool MatchesAt(const std::string& s, size_t at, const char* lowerWord) {
  const size_t n = std::strlen(lowerWord);
  if (at + n > s.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Lower(s[at + i]) != lowerWord[i]) return false;
  }
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string ResolveEntities(const std::string& v) {
  static const struct {
    const char* name;
    char value;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  // One pass, and the output is not scanned again: "&amp;lt;" becomes "&lt;", not "<". An '&' that
  // starts none of the five names is copied as it is.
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
    const std::string name = tag.substr(nameStart, i - nameStart);
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    // A name without '=' has no value; i already stands at the next name, so the walk goes on from
    // there.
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
      if (end == std::string::npos) return false;
      value = tag.substr(i, end - i);
      i = end + 1;
    } else {
      const size_t start = i;
      while (i < tag.size() && !IsSpace(tag[i])) ++i;
      value = tag.substr(start, i - start);
    }
    // The size test is needed because MatchesAt alone would also take a longer name that begins
    // with "href".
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
    // Comments are skipped whole, since a '>' or a <REF> inside one must not be read as markup.
    if (text.compare(i, 4, "<!--") == 0) {
      const size_t end = text.find("-->", i + 4);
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
      // The length is tested after entities are resolved. An entry that fails is passed over and
      // the scan goes on.
      if (HrefOf(text.substr(i + 4, close - (i + 4)), &href) && !href.empty() && href.size() <= kMaxHrefLength) {
        entries.push_back(href);
      }
    }
    i = close + 1;
  }
  return entries;
}

}  // namespace zel_platform
