// libFuzzer entry: the ASX playlist reader on any text. What it keeps must stay within its
// bounds (asx_entries.h) whatever the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dshow/filters/url/asx_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> entries =
      zel_platform::ParseAsxEntries(std::string(reinterpret_cast<const char*>(data), size));
  if (entries.size() > zel_platform::kMaxPlaylistEntries) abort();
  for (const std::string& e : entries) {
    if (e.empty() || e.size() > zel_platform::kMaxHrefLength) abort();
  }
  return 0;
}
