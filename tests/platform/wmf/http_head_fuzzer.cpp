// libFuzzer entry: the HTTP head reader the network sink reads its clients' requests with and
// the push sink its server's answers, and the challenge reader, on any bytes. What they give
// must stay within what they were given and the head's bound.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wmf/http_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zel_platform::HttpHead head;
  size_t used = 0;
  const zel_platform::HeadResult r = zel_platform::ParseHttpHead(bytes, &head, &used);
  if (r == zel_platform::HeadResult::kIncomplete && size >= zel_platform::kMaxHttpHeadBytes) abort();
  if (r == zel_platform::HeadResult::kDone) {
    if (used > size || used > zel_platform::kMaxHttpHeadBytes || bytes.substr(used - 4, 4) != "\r\n\r\n") abort();
    for (const auto& [name, value] : head.fields) {
      if (name.empty() || name.size() + value.size() > used) abort();
      for (char c : name) {
        if (std::isupper(static_cast<unsigned char>(c))) abort();
      }
    }
  }
  if (zel_platform::ChallengeParameter(bytes, "realm").size() > size) abort();
  if (zel_platform::Base64(bytes).size() != (size + 2) / 3 * 4) abort();
  return 0;
}
