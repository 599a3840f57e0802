// libFuzzer entry: the profile XML reader on any text (each byte one character), then, for a
// text it takes, the profile objects made from it read back through their interfaces, as the
// ASF writer reads a profile it is given. What the reader keeps must hold the rules it checks.
#include <amvideo.h>
#include <mmreg.h>
#include <wmsdk.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "wmf/wm_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text(size, L'\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<wchar_t>(data[i]);
  zel_platform::ProfileData profile;
  std::string error;
  const HRESULT hr = zel_platform::ParseProfileXml(text, &profile, &error);
  if (FAILED(hr)) {
    if (hr != NS_E_INVALID_DATA || error.empty()) abort();
    return 0;
  }
  std::set<WORD> numbers;
  for (const zel_platform::ProfileStream& s : profile.streams) {
    if (s.number < 1 || s.number > 127 || !numbers.insert(s.number).second) abort();
    const bool audio = IsEqualGUID(s.formatType, WMFORMAT_WaveFormatEx);
    const bool video = IsEqualGUID(s.formatType, WMFORMAT_VideoInfo);
    if (!audio && !video) abort();
    if (s.format.size() < (audio ? sizeof(WAVEFORMATEX) : sizeof(VIDEOINFOHEADER))) abort();
  }
  // The same profile through the objects: every stream's media type fits the size it asks for.
  auto* object = new zel_platform::WMProfile(profile);
  zel_platform::ProfileData back;
  if (FAILED(zel_platform::ProfileDataOf(object, &back)) || back.streams.size() != profile.streams.size()) abort();
  for (DWORD i = 0; i < back.streams.size(); ++i) {
    IWMStreamConfig* config = nullptr;
    if (object->GetStream(i, &config) != S_OK) abort();
    IWMMediaProps* props = nullptr;
    if (config->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&props)) != S_OK) abort();
    DWORD bytes = 0;
    if (props->GetMediaType(nullptr, &bytes) != S_OK || bytes < sizeof(WM_MEDIA_TYPE)) abort();
    std::vector<uint64_t> buffer(bytes / sizeof(uint64_t) + 1);
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
    if (props->GetMediaType(type, &bytes) != S_OK || type->cbFormat != profile.streams[i].format.size()) abort();
    props->Release();
    config->Release();
  }
  object->Release();
  return 0;
}
