// http_head.h — the head of an HTTP/1.x message (a request or a response), read within a size
// bound: the start line's three parts and the header fields, names in lower case.
//
// Internal to platform/wmf (the network sink reads requests with it, the push sink responses).
// Plain functions on values; no state, no locks.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace zel_platform {

// A head may not be longer than this, end marker included.
constexpr size_t kMaxHttpHeadBytes = 8 * 1024;

struct HttpHead {
  // Request: method, target, version. Response: version, status code text, reason.
  std::string first, second, third;
  std::multimap<std::string, std::string> fields;  // lower-case names, values trimmed

  const std::string* Field(const std::string& name) const;
};

enum class HeadResult { kIncomplete, kDone, kBad };

// Reads the head at the start of bytes. kDone: *out is filled and *used is the head's length
// (what follows is the body). kIncomplete: no end of head yet, and bytes are still within the
// bound. kBad: not an HTTP head, or no end within kMaxHttpHeadBytes.
HeadResult ParseHttpHead(std::string_view bytes, HttpHead* out, size_t* used);

// The value of parameter `name` in a challenge such as `Basic realm="x"` (quotes removed).
std::string ChallengeParameter(std::string_view challenge, std::string_view name);

// RFC 4648 base64 of bytes.
std::string Base64(std::string_view bytes);

}  // namespace zel_platform
