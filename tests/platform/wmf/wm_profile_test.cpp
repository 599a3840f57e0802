// Profiles from their XML text: what a loaded profile says about its streams and media types
// (both format blocks field by field), and the texts the profile manager must refuse, cut
// anywhere included.
#include <wmsdk.h>

#include <gtest/gtest.h>

#include <amvideo.h>
#include <atlbase.h>
#include <mmreg.h>

#include <cstring>
#include <string>
#include <vector>

#include "profile_text.h"

namespace {

using zel_test::AudioProfile;
using zel_test::ProfileXml;
using zel_test::VideoProfile;

ATL::CComPtr<IWMProfile> Load(const std::wstring& text, HRESULT* hr) {
  ATL::CComPtr<IWMProfileManager> manager;
  EXPECT_EQ(WMCreateProfileManager(&manager), S_OK);
  ATL::CComPtr<IWMProfile> profile;
  *hr = manager->LoadProfileByData(text.c_str(), &profile);
  return profile;
}

// The media type of stream i, with its format block.
std::vector<BYTE> MediaTypeOf(IWMProfile* profile, DWORD i) {
  ATL::CComPtr<IWMStreamConfig> config;
  EXPECT_EQ(profile->GetStream(i, &config), S_OK);
  ATL::CComQIPtr<IWMMediaProps> props(config);
  EXPECT_NE(props, nullptr);
  DWORD size = 0;
  EXPECT_EQ(props->GetMediaType(nullptr, &size), S_OK);
  std::vector<BYTE> buffer(size);
  DWORD small = size - 1;
  EXPECT_EQ(props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data()), &small), ASF_E_BUFFERTOOSMALL);
  EXPECT_EQ(small, size);
  EXPECT_EQ(props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data()), &size), S_OK);
  return buffer;
}

TEST(WMProfileTest, AudioAndVideoStreamsReadBackFieldByField) {
  VideoProfile v;
  v.width = 176;
  v.height = 144;
  v.frameTime = 333667;
  v.bitrate = 250000;
  AudioProfile a;
  a.rate = 22050;
  a.channels = 1;
  a.bytesPerSecond = 2000;
  HRESULT hr = E_FAIL;
  auto profile = Load(ProfileXml(&v, &a), &hr);
  ASSERT_EQ(hr, S_OK);

  WCHAR name[64];
  DWORD length = 64;
  ASSERT_EQ(profile->GetName(name, &length), S_OK);
  EXPECT_STREQ(name, L"Test & profile");
  WMT_VERSION version{};
  EXPECT_EQ(profile->GetVersion(&version), S_OK);
  EXPECT_EQ(version, WMT_VER_9_0);
  DWORD count = 0;
  ASSERT_EQ(profile->GetStreamCount(&count), S_OK);
  ASSERT_EQ(count, 2u);

  ATL::CComPtr<IWMStreamConfig> audio;
  ASSERT_EQ(profile->GetStream(0, &audio), S_OK);
  GUID type{};
  WORD number = 0;
  DWORD bitrate = 0, window = 0;
  EXPECT_EQ(audio->GetStreamType(&type), S_OK);
  EXPECT_TRUE(IsEqualGUID(type, WMMEDIATYPE_Audio));
  EXPECT_EQ(audio->GetStreamNumber(&number), S_OK);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(audio->GetBitrate(&bitrate), S_OK);
  EXPECT_EQ(bitrate, 16000u);
  EXPECT_EQ(audio->GetBufferWindow(&window), S_OK);
  EXPECT_EQ(window, 0xFFFFFFFFu);  // "-1"
  WORD chars = 0;
  ASSERT_EQ(audio->GetConnectionName(nullptr, &chars), S_OK);
  EXPECT_EQ(chars, 9);  // "Audio409" and its terminator

  std::vector<BYTE> at = MediaTypeOf(profile, 0);
  const auto* amt = reinterpret_cast<const WM_MEDIA_TYPE*>(at.data());
  EXPECT_TRUE(IsEqualGUID(amt->majortype, WMMEDIATYPE_Audio));
  EXPECT_TRUE(IsEqualGUID(amt->subtype, WMMEDIASUBTYPE_WMAudioV2));
  EXPECT_TRUE(IsEqualGUID(amt->formattype, WMFORMAT_WaveFormatEx));
  EXPECT_TRUE(amt->bFixedSizeSamples);
  EXPECT_EQ(amt->lSampleSize, 2973u);
  ASSERT_EQ(amt->cbFormat, sizeof(WAVEFORMATEX) + 10);
  ASSERT_EQ(amt->pbFormat, at.data() + sizeof(WM_MEDIA_TYPE));  // the block follows the structure
  WAVEFORMATEX wfx;
  std::memcpy(&wfx, amt->pbFormat, sizeof wfx);
  EXPECT_EQ(wfx.wFormatTag, 0x161);
  EXPECT_EQ(wfx.nChannels, 1);
  EXPECT_EQ(wfx.nSamplesPerSec, 22050u);
  EXPECT_EQ(wfx.nAvgBytesPerSec, 2000u);
  EXPECT_EQ(wfx.nBlockAlign, 2973);
  EXPECT_EQ(wfx.wBitsPerSample, 16);
  EXPECT_EQ(wfx.cbSize, 10);
  const BYTE codecData[10] = {0x00, 0x88, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(amt->pbFormat + sizeof(WAVEFORMATEX), codecData, 10), 0);

  std::vector<BYTE> vt = MediaTypeOf(profile, 1);
  const auto* vmt = reinterpret_cast<const WM_MEDIA_TYPE*>(vt.data());
  EXPECT_TRUE(IsEqualGUID(vmt->majortype, WMMEDIATYPE_Video));
  EXPECT_TRUE(IsEqualGUID(vmt->subtype, WMMEDIASUBTYPE_WMV2));
  EXPECT_TRUE(IsEqualGUID(vmt->formattype, WMFORMAT_VideoInfo));
  EXPECT_TRUE(vmt->bTemporalCompression);
  ASSERT_EQ(vmt->cbFormat, sizeof(VIDEOINFOHEADER));
  VIDEOINFOHEADER vih;
  std::memcpy(&vih, vmt->pbFormat, sizeof vih);
  const RECT whole{0, 0, 176, 144};
  EXPECT_EQ(std::memcmp(&vih.rcSource, &whole, sizeof whole), 0);
  EXPECT_EQ(std::memcmp(&vih.rcTarget, &whole, sizeof whole), 0);
  EXPECT_EQ(vih.dwBitRate, 250000u);
  EXPECT_EQ(vih.AvgTimePerFrame, 333667);
  EXPECT_EQ(vih.bmiHeader.biSize, sizeof(BITMAPINFOHEADER));
  EXPECT_EQ(vih.bmiHeader.biWidth, 176);
  EXPECT_EQ(vih.bmiHeader.biHeight, 144);
  EXPECT_EQ(vih.bmiHeader.biPlanes, 1);
  EXPECT_EQ(vih.bmiHeader.biBitCount, 24);
  EXPECT_EQ(vih.bmiHeader.biCompression, static_cast<DWORD>('W' | 'M' << 8 | 'V' << 16 | '2' << 24));

  ATL::CComPtr<IWMStreamConfig> second, none;
  EXPECT_EQ(profile->GetStreamByNumber(2, &second), S_OK);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetStreamType(&type), S_OK);
  EXPECT_TRUE(IsEqualGUID(type, WMMEDIATYPE_Video));
  EXPECT_EQ(profile->GetStreamByNumber(3, &none), NS_E_INVALID_STREAM);
  EXPECT_EQ(none, nullptr);
}

TEST(WMProfileTest, AnAudioOnlyProfileHasOneStream) {
  AudioProfile a;
  HRESULT hr = E_FAIL;
  auto profile = Load(ProfileXml(nullptr, &a), &hr);
  ASSERT_EQ(hr, S_OK);
  DWORD count = 0;
  ASSERT_EQ(profile->GetStreamCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
}

struct BadText {
  const char* name;
  std::wstring text;
};

void PrintTo(const BadText& c, std::ostream* os) { *os << c.name; }

class WMProfileRefusedTest : public testing::TestWithParam<BadText> {};

TEST_P(WMProfileRefusedTest, LoadFailsAndHandsOutNoProfile) {
  ATL::CComPtr<IWMProfileManager> manager;
  ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
  IWMProfile* profile = reinterpret_cast<IWMProfile*>(1);
  EXPECT_EQ(manager->LoadProfileByData(GetParam().text.c_str(), &profile), NS_E_INVALID_DATA);
  EXPECT_EQ(profile, nullptr);
}

std::wstring Replace(std::wstring text, const std::wstring& from, const std::wstring& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::wstring::npos) << "fixture lacks the text to replace";
  return at == std::wstring::npos ? text : text.replace(at, from.size(), to);
}

const VideoProfile kVideo;
const AudioProfile kAudio;
const std::wstring kGood = ProfileXml(&kVideo, &kAudio);

INSTANTIATE_TEST_SUITE_P(
    Texts, WMProfileRefusedTest,
    testing::Values(
        BadText{"empty", L""},
        BadText{"not_xml", L"none"},
        BadText{"other_root", L"<profiles><streamconfig/></profiles>"},
        BadText{"no_streams", L"<profile version=\"589824\"></profile>"},
        // No WMT_VERSION has this value (found by the fuzz target).
        BadText{"unknown_version", Replace(kGood, L"version=\"589824\"", L"version=\"5898204\"")},
        BadText{"mismatched_close", Replace(kGood, L"</wmmediatype>", L"</wmmediatyp>")},
        BadText{"unquoted_value", Replace(kGood, L"nChannels=\"2\"", L"nChannels=2")},
        BadText{"unknown_entity", Replace(kGood, L"Test &amp; profile", L"Test &nbsp; profile")},
        BadText{"repeated_attribute", Replace(kGood, L"nChannels=\"2\"", L"nChannels=\"2\" nchannels=\"1\"")},
        BadText{"text_in_element", Replace(kGood, L"</videoinfoheader>", L"stray</videoinfoheader>")},
        BadText{"trailing_element", kGood + L"<profile/>"},
        BadText{"unterminated_comment", L"<profile><!-- never closed </profile>"},
        BadText{"number_not_a_number", Replace(kGood, L"biwidth=\"320\"", L"biwidth=\"32O\"")},
        BadText{"stream_without_format", Replace(kGood, L"<waveformatex", L"<waveformat")},
        BadText{"video_without_bitmap", Replace(kGood, L"<bitmapinfoheader", L"<bitmapinfo")},
        BadText{"no_stream_number", Replace(kGood, L"streamnumber=\"1\"", L"")},
        BadText{"stream_number_0", Replace(kGood, L"streamnumber=\"1\"", L"streamnumber=\"0\"")},
        BadText{"stream_number_128", Replace(kGood, L"streamnumber=\"1\"", L"streamnumber=\"128\"")},
        BadText{"stream_number_twice", Replace(kGood, L"streamnumber=\"2\"", L"streamnumber=\"1\"")},
        BadText{"bad_guid", Replace(kGood, L"{73646976-0000", L"{7364697-00000")},
        BadText{"odd_codec_data", Replace(kGood, L"codecdata=\"008800000F0000000000\"", L"codecdata=\"0088000\"")},
        BadText{"huge_frame", Replace(kGood, L"biheight=\"240\"", L"biheight=\"4000000000\"")},
        BadText{"deep_nesting", std::wstring(L"<profile>") + [] {
                  std::wstring s;
                  for (int i = 0; i < 100; ++i) s += L"<a>";
                  for (int i = 0; i < 100; ++i) s += L"</a>";
                  return s;
                }() + L"</profile>"},
        BadText{"too_long", L"<profile>" + std::wstring(2 << 20, L' ') + L"</profile>"}),
    [](const testing::TestParamInfo<BadText>& info) { return std::string(info.param.name); });

TEST(WMProfileTest, EveryCutOfAGoodProfileIsRefused) {
  ATL::CComPtr<IWMProfileManager> manager;
  ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
  // The closing tag is the last thing that matters; a cut anywhere before it is malformed.
  const size_t end = kGood.rfind(L"</profile>") + std::wstring(L"</profile>").size();
  int accepted = 0;
  for (size_t n = 0; n < end; ++n) {
    ATL::CComPtr<IWMProfile> profile;
    if (manager->LoadProfileByData(kGood.substr(0, n).c_str(), &profile) == S_OK) ++accepted;
  }
  EXPECT_EQ(accepted, 0);
  ATL::CComPtr<IWMProfile> whole;
  EXPECT_EQ(manager->LoadProfileByData(kGood.substr(0, end).c_str(), &whole), S_OK);
}

}  // namespace
