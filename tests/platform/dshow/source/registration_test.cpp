// What intelligent connection finds in the registry for this group: names, merits and the pin
// types that lead a stream from the file source through a splitter to a decoder.
#include <gtest/gtest.h>

#include <dshow.h>

#include <string>

#include "dshow/filter_registry.h"

namespace {

bool TakesInput(const zel_platform::RegisteredFilter& f, const GUID& major, const GUID& subtype) {
  for (const auto& pin : f.pins) {
    if (pin.output) continue;
    for (const auto& t : pin.types) {
      if (IsEqualGUID(t.majorType, major) && IsEqualGUID(t.subType, subtype)) return true;
    }
  }
  return false;
}

GUID Fourcc(DWORD code) {
  GUID g = MEDIASUBTYPE_PCM;
  g.Data1 = code;
  return g;
}

TEST(SourceGroupRegistration, NamesMeritsAndInputTypes) {
  struct Case {
    CLSID clsid;
    const wchar_t* name;
    DWORD merit;
    GUID major, subtype;  // one input type it must be found by
  } cases[] = {
      {CLSID_AsyncReader, L"File Source (Async)", MERIT_UNLIKELY, GUID_NULL, GUID_NULL},
      {CLSID_AviSplitter, L"AVI Splitter", MERIT_NORMAL, MEDIATYPE_Stream, MEDIASUBTYPE_Avi},
      {CLSID_WAVEParser, L"Wave Parser", MERIT_NORMAL, MEDIATYPE_Stream, MEDIASUBTYPE_WAVE},
      // Takes any stream, just below the parsers of particular containers.
      {CLSID_MediaSplitter, L"Media Splitter", MERIT_NORMAL - 1, MEDIATYPE_Stream, GUID_NULL},
      {CLSID_MediaVideoDecoder, L"Media Video Decoder", MERIT_NORMAL, MEDIATYPE_Video, Fourcc(0x34504D46)},  // FMP4
      {CLSID_MediaAudioDecoder, L"Media Audio Decoder", MERIT_NORMAL, MEDIATYPE_Audio, MEDIASUBTYPE_MP3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    zel_platform::RegisteredFilter f;
    ASSERT_TRUE(zel_platform::FindRegisteredFilter(c.clsid, &f));
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.merit, c.merit);
    EXPECT_TRUE(IsEqualGUID(f.category, CLSID_LegacyAmFilterCategory));
    if (!IsEqualGUID(c.major, GUID_NULL)) {
      EXPECT_TRUE(TakesInput(f, c.major, c.subtype));
    }
  }
  // The decoders do not claim what needs no decoding.
  zel_platform::RegisteredFilter video, audio;
  ASSERT_TRUE(zel_platform::FindRegisteredFilter(CLSID_MediaVideoDecoder, &video));
  ASSERT_TRUE(zel_platform::FindRegisteredFilter(CLSID_MediaAudioDecoder, &audio));
  EXPECT_FALSE(TakesInput(video, MEDIATYPE_Video, MEDIASUBTYPE_RGB24));
  EXPECT_FALSE(TakesInput(video, MEDIATYPE_Video, GUID_NULL));
  EXPECT_FALSE(TakesInput(audio, MEDIATYPE_Audio, MEDIASUBTYPE_PCM));
}

}  // namespace
