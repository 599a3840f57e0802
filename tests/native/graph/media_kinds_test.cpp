/*
 * Runs ten file-name and URL predicates over one table of paths. KindsOf asks all ten about the
 * same text and packs the answers into a bit mask, so a row states which must say yes and, by the
 * missing bits, that the rest must say no. NoneIsTheOnlyNone tests the separate IsNotNone on its
 * own.
 */
#include "graph/media_kinds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr unsigned kWm = 1u << 0;
constexpr unsigned kMms = 1u << 1;
constexpr unsigned kHttp = 1u << 2;
constexpr unsigned kAudio = 1u << 3;
constexpr unsigned kOgg = 1u << 4;
constexpr unsigned kMp3 = 1u << 5;
constexpr unsigned kMov = 1u << 6;
constexpr unsigned kMp4 = 1u << 7;
constexpr unsigned kMkv = 1u << 8;
constexpr unsigned kAsx = 1u << 9;

// One path may set several bits: clip.wma gives kWm | kAudio, which is 1 + 8 = 9.
unsigned KindsOf(const std::wstring& p) {
  const WCHAR* s = p.c_str();
  return (IsWindowsMediaFile(s) ? kWm : 0) | (IsMmsUrl(s) ? kMms : 0) | (IsHttpUrl(s) ? kHttp : 0) |
         (IsAudioOnlyFile(s) ? kAudio : 0) | (IsOggFile(s) ? kOgg : 0) | (IsMp3File(s) ? kMp3 : 0) |
         (IsMovFile(s) ? kMov : 0) | (IsMp4File(s) ? kMp4 : 0) | (IsMatroskaFile(s) ? kMkv : 0) |
         (IsAsxFile(s) ? kAsx : 0);
}

TEST(MediaKinds, PathsAreJudgedBySubstring) {
  struct Case {
    std::wstring path;
    unsigned kinds;
  };
  const std::wstring longPrefix(255, L'a');  // ".wmv" then ends at character 259
  const std::wstring tooLong(300, L'a');     // ".wmv" only after character 259
  // Letter case matters row by row: .WMV matches and .Wmv does not, HtTp matches and MmS does not,
  // and .M4A fails although .MPG4 passes.
  const Case cases[] = {
      {L"", 0},
      {L"song.mp3.avi", kAudio | kMp3},
      {L"movie.Wmv", 0},
      {L"MOVIE.WMV", kWm},
      {L"clip.wma", kWm | kAudio},
      {L"c:\\music\\Song.Mp3", 0},
      {L"HtTp://host/stream", kHttp},
      {L"MmS://host/stream", 0},
      {L"mms://host/stream.asf", kMms | kWm},
      {L"MMS://HOST", kMms},
      {L"a.aiff", kAudio},
      {L"a.AIF", kAudio},
      {L"a.ogg", kOgg},
      {L"a.OGG", kOgg},
      {L"a.Ogg", 0},
      {L"a.mov", kMov},
      {L"a.m4a", kMp4},
      {L"a.3g2", kMp4},
      {L"a.MPG4", kMp4},
      {L"a.M4A", 0},
      {L"a.mka", kMkv},
      {L"a.MKV", kMkv},
      {L"list.asx", kAsx},
      {L"/x.wav", kAudio},
      {longPrefix + L".wmv", kWm},
      {longPrefix + L"a.wmv", 0},  // cut to ".wm" by the prefix
      {tooLong + L".wmv", 0},
      {tooLong + L".mp3", kAudio | kMp3},  // the audio tests look at the whole text
      {tooLong + L"http://", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindsOf(c.path), c.kinds) << std::string(c.path.begin(), c.path.end());
  }
}

TEST(MediaKinds, NoneIsTheOnlyNone) {
  EXPECT_FALSE(IsNotNone(L"none"));
  // The comparison is exact, so other case, added spaces, a longer word and empty text all count
  // as not none.
  for (const WCHAR* s : {L"None", L"", L"none ", L"NONE", L" none", L"nonex"}) {
    EXPECT_TRUE(IsNotNone(s));
  }
}

}  // namespace
