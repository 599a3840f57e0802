// DMO registration and enumeration, and the encoders' place in the system device enumerator.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dmo.h>
#include <dshow.h>
#include <ocidl.h>

#include <string>
#include <vector>

namespace {

// Registers three DMOs with made-up class IDs, then checks how they are listed by DMOEnum and by
// the system device enumerator. The IDs share their first field, which lets Enum pick the test's
// own entries out of whatever else is registered. The fixture registers before each test and
// unregisters after it, so tests may remove entries themselves. The keyed encoder is the odd one
// out: DMOEnum shows it when asked for keyed DMOs, and the device enumerator must leave it out.
DEFINE_GUID(kVideoEncoder, 0x7A11D0E0, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(kKeyedEncoder, 0x7A11D0E0, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
DEFINE_GUID(kAudioDecoder, 0x7A11D0E0, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
DEFINE_GUID(kSubtypeX, 0x7A11D0E0, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10);

struct Listed {
  CLSID clsid;
  std::wstring name;
};

// What DMOEnum lists, of the DMOs this test registered.
std::vector<std::wstring> Enum(REFGUID category, DWORD flags, DWORD cIn = 0, const DMO_PARTIAL_MEDIATYPE* in = nullptr) {
  ATL::CComPtr<IEnumDMO> e;
  EXPECT_EQ(S_OK, DMOEnum(category, flags, cIn, in, 0, nullptr, &e));
  std::vector<std::wstring> names;
  if (e == nullptr) return names;
  // Fetches one entry at a time until Next stops returning S_OK.
  for (;;) {
    CLSID clsid{};
    WCHAR* name = nullptr;
    DWORD got = 0;
    if (e->Next(1, &clsid, &name, &got) != S_OK || got != 1) break;
    if (clsid.Data1 == 0x7A11D0E0) names.emplace_back(name);
    // Next hands over the name's memory, so it is freed for foreign entries as well as for listed
    // ones.
    CoTaskMemFree(name);
  }
  return names;
}

class DmoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests for non-negative instead of S_OK because CoInitialize answers S_FALSE when the thread
    // is already initialised; that too needs its CoUninitialize.
    ASSERT_GE(CoInitialize(nullptr), 0);
    const DMO_PARTIAL_MEDIATYPE video[] = {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}};
    const DMO_PARTIAL_MEDIATYPE coded[] = {{MEDIATYPE_Video, kSubtypeX}};
    const DMO_PARTIAL_MEDIATYPE audio[] = {{MEDIATYPE_Audio, kSubtypeX}};
    const DMO_PARTIAL_MEDIATYPE pcm[] = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
    ASSERT_EQ(S_OK, DMORegister(L"Test Video Encoder DMO", kVideoEncoder, DMOCATEGORY_VIDEO_ENCODER, 0, 1, video, 1, coded));
    ASSERT_EQ(S_OK, DMORegister(L"Test Keyed Encoder DMO", kKeyedEncoder, DMOCATEGORY_VIDEO_ENCODER,
                                DMO_REGISTERF_IS_KEYED, 1, video, 1, coded));
    ASSERT_EQ(S_OK, DMORegister(L"Test Audio Decoder DMO", kAudioDecoder, DMOCATEGORY_AUDIO_DECODER, 0, 1, audio, 1, pcm));
  }
  void TearDown() override {
    // GUID_NULL as category removes the DMO from all categories. The results are ignored because a
    // test may have unregistered an entry already.
    DMOUnregister(kVideoEncoder, GUID_NULL);
    DMOUnregister(kKeyedEncoder, GUID_NULL);
    DMOUnregister(kAudioDecoder, GUID_NULL);
    CoUninitialize();
  }
};

TEST_F(DmoTest, EnumByCategoryKeyAndType) {
  using Names = std::vector<std::wstring>;
  // The comparisons are of whole vectors, so they also fix the order of listing: that of
  // registration in SetUp.
  EXPECT_EQ((Names{L"Test Video Encoder DMO"}), Enum(DMOCATEGORY_VIDEO_ENCODER, 0));
  EXPECT_EQ((Names{L"Test Video Encoder DMO", L"Test Keyed Encoder DMO"}),
            Enum(DMOCATEGORY_VIDEO_ENCODER, DMO_ENUMF_INCLUDE_KEYED));
  EXPECT_EQ((Names{L"Test Video Encoder DMO", L"Test Keyed Encoder DMO", L"Test Audio Decoder DMO"}),
            Enum(GUID_NULL, DMO_ENUMF_INCLUDE_KEYED));
  // The null subtype is a wildcard. Of the three DMOs just the decoder takes audio in, so it alone
  // matches; the encoder category below has no match.
  const DMO_PARTIAL_MEDIATYPE audioIn[] = {{MEDIATYPE_Audio, GUID_NULL}};
  EXPECT_EQ((Names{L"Test Audio Decoder DMO"}), Enum(GUID_NULL, DMO_ENUMF_INCLUDE_KEYED, 1, audioIn));
  EXPECT_TRUE(Enum(DMOCATEGORY_AUDIO_ENCODER, DMO_ENUMF_INCLUDE_KEYED, 1, audioIn).empty());

  WCHAR name[80];
  ASSERT_EQ(S_OK, DMOGetName(kAudioDecoder, name));
  EXPECT_EQ(std::wstring(L"Test Audio Decoder DMO"), name);
  EXPECT_EQ(S_OK, DMOUnregister(kAudioDecoder, DMOCATEGORY_AUDIO_DECODER));
  // Removing an entry that is already gone is reported as S_FALSE, a success code, not as an
  // error.
  EXPECT_EQ(S_FALSE, DMOUnregister(kAudioDecoder, DMOCATEGORY_AUDIO_DECODER));
  EXPECT_TRUE(Enum(DMOCATEGORY_AUDIO_DECODER, 0).empty());
  EXPECT_LT(DMOGetName(kAudioDecoder, name), 0);
}

TEST_F(DmoTest, EncodersAreCompressorMonikersWithoutAClsid) {
  ATL::CComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                   reinterpret_cast<void**>(&devices)));
  ATL::CComPtr<IEnumMoniker> e;
  ASSERT_EQ(S_OK, devices->CreateClassEnumerator(CLSID_VideoCompressorCategory, &e, 0));
  int found = 0;
  for (;;) {
    // Declared inside the loop so that each pass starts with an empty pointer; CComPtr expects to
    // be null when its address is taken.
    ATL::CComPtr<IMoniker> m;
    if (e->Next(1, &m, nullptr) != S_OK) break;
    ATL::CComPtr<IPropertyBag> bag;
    ASSERT_EQ(S_OK, m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)));
    ATL::CComVariant name;
    ASSERT_EQ(S_OK, bag->Read(L"FriendlyName", &name, nullptr));
    const std::wstring text = name.bstrVal;
    EXPECT_NE(L"Test Keyed Encoder DMO", text);  // keyed DMOs are not listed
    if (text != L"Test Video Encoder DMO") continue;
    ++found;
    ATL::CComVariant clsid;
    // A DMO moniker has no CLSID property; the class ID is carried by the display name, followed
    // by the category's GUID.
    EXPECT_LT(bag->Read(L"CLSID", &clsid, nullptr), 0);
    LPOLESTR display = nullptr;
    ASSERT_EQ(S_OK, m->GetDisplayName(nullptr, nullptr, &display));
    EXPECT_EQ(std::wstring(L"@device:dmo:{7A11D0E0-0000-4000-8000-000000000001}{33D9A760-90C8-11D0-BD43-00A0C911CE86}"),
              display);
    CoTaskMemFree(display);
  }
  // Guards the loop itself: with no matching moniker, none of the checks after the name test would
  // have run.
  EXPECT_EQ(1, found);
}

}  // namespace
