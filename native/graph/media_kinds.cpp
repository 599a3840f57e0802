/*
 * Sorts paths and URLs by searching their text for listed extensions or schemes. Each extension or
 * scheme test passes its list to one of two ContainsAny overloads: the string form gets a copy
 * already cut by Prefix, while the pointer form searches the whole text and answers false for
 * null.
 */
#include "graph/media_kinds.h"

#include <cwchar>
#include <cwctype>
#include <initializer_list>
#include <string>

namespace {

// Some tests look only at the first MAX_PATH - 1 characters, as a path buffer holds no more.
constexpr size_t kPathPrefix = MAX_PATH - 1;

// The text must not be null, as std::wstring cannot be built from it; callers test first. MAX_PATH
// is 260, so 259 characters stay: an extension starting at index 257 keeps two characters and no
// longer matches.
std::wstring Prefix(const WCHAR* text) {
  std::wstring s(text);
  if (s.size() > kPathPrefix) s.resize(kPathPrefix);
  return s;
}

bool ContainsAny(const std::wstring& text, std::initializer_list<const WCHAR*> needles) {
  for (const WCHAR* n : needles) {
    if (text.find(n) != std::wstring::npos) return true;
  }
  return false;
}

bool ContainsAny(const WCHAR* text, std::initializer_list<const WCHAR*> needles) {
  if (text == nullptr) return false;
  for (const WCHAR* n : needles) {
    if (wcsstr(text, n) != nullptr) return true;
  }
  return false;
}

}  // namespace

bool IsWindowsMediaFile(const WCHAR* path) {
  if (path == nullptr) return false;
  return ContainsAny(Prefix(path), {L".asf", L".wma", L".wmv", L".ASF", L".WMA", L".WMV"});
}

bool IsMmsUrl(const WCHAR* path) {
  if (path == nullptr) return false;
  return ContainsAny(Prefix(path), {L"mms://", L"MMS://"});
}

bool IsHttpUrl(const WCHAR* path) {
  if (path == nullptr) return false;
  std::wstring lower = Prefix(path);
  for (auto& c : lower) c = static_cast<WCHAR>(towlower(static_cast<wint_t>(c)));
  return ContainsAny(lower, {L"http://"});
}

bool IsAudioOnlyFile(const WCHAR* path) {
  return ContainsAny(path, {L".wav", L".mp3", L".aac", L".aif", L".aiff", L".cda", L".mpa", L".wma", L".WAV",
                            L".MP3", L".AAC", L".AIF", L".AIFF", L".CDA", L".MPA", L".WMA"});
}

bool IsOggFile(const WCHAR* path) { return ContainsAny(path, {L".ogg", L".OGG"}); }

bool IsMp3File(const WCHAR* path) { return ContainsAny(path, {L".mp3", L".MP3"}); }

bool IsMovFile(const WCHAR* path) { return ContainsAny(path, {L".mov", L".MOV"}); }

bool IsMp4File(const WCHAR* path) {
  return ContainsAny(path, {L".mp4", L".MP4", L".mpg4", L".MPG4", L".m4v", L".m4a", L".3gp", L".3g2"});
}

bool IsMatroskaFile(const WCHAR* path) { return ContainsAny(path, {L".mkv", L".MKV", L".mka", L".MKA"}); }

bool IsAsxFile(const WCHAR* path) { return ContainsAny(path, {L".asx", L".ASX"}); }

// Null counts as not "none", so a caller that needs real text must test for null itself.
bool IsNotNone(const WCHAR* text) { return text == nullptr || wcscmp(text, L"none") != 0; }
