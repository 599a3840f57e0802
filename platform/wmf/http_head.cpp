// http_head.cpp — bounded reading of HTTP heads.
#include "wmf/http_head.h"

#include <cctype>

namespace zel_platform {

namespace {

std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A head's characters are printable ASCII, tabs and line ends.
bool TextByte(unsigned char c) { return c == '\t' || c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F); }

}  // namespace

const std::string* HttpHead::Field(const std::string& name) const {
  auto it = fields.find(name);
  return it == fields.end() ? nullptr : &it->second;
}

HeadResult ParseHttpHead(std::string_view bytes, HttpHead* out, size_t* used) {
  const size_t end = bytes.find("\r\n\r\n");
  const size_t scanned = end == std::string_view::npos ? bytes.size() : end;
  for (size_t i = 0; i < scanned && i < kMaxHttpHeadBytes; ++i) {
    if (!TextByte(static_cast<unsigned char>(bytes[i]))) return HeadResult::kBad;
  }
  if (end == std::string_view::npos) {
    return bytes.size() < kMaxHttpHeadBytes ? HeadResult::kIncomplete : HeadResult::kBad;
  }
  if (end + 4 > kMaxHttpHeadBytes) return HeadResult::kBad;
  HttpHead head;
  std::string_view rest = bytes.substr(0, end + 2);
  const size_t lineEnd = rest.find("\r\n");
  const std::string_view start = rest.substr(0, lineEnd);
  // The start line is three parts split by single spaces; the third may hold spaces (a reason).
  const size_t s1 = start.find(' ');
  const size_t s2 = s1 == std::string_view::npos ? s1 : start.find(' ', s1 + 1);
  if (s1 == std::string_view::npos || s1 == 0) return HeadResult::kBad;
  head.first = std::string(start.substr(0, s1));
  if (s2 == std::string_view::npos) {
    head.second = std::string(start.substr(s1 + 1));
  } else {
    head.second = std::string(start.substr(s1 + 1, s2 - s1 - 1));
    head.third = std::string(start.substr(s2 + 1));
  }
  if (head.second.empty()) return HeadResult::kBad;
  rest.remove_prefix(lineEnd + 2);
  while (!rest.empty()) {
    const size_t e = rest.find("\r\n");
    const std::string_view line = rest.substr(0, e);
    rest.remove_prefix(e + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return HeadResult::kBad;
    head.fields.emplace(Lower(std::string(line.substr(0, colon))), Trim(line.substr(colon + 1)));
  }
  *out = std::move(head);
  *used = end + 4;
  return HeadResult::kDone;
}

std::string ChallengeParameter(std::string_view challenge, std::string_view name) {
  const std::string lower = Lower(std::string(challenge));
  const std::string key = Lower(std::string(name)) + "=";
  size_t at = 0;
  while ((at = lower.find(key, at)) != std::string::npos) {
    // Only a whole parameter name: at the start, or after a space or comma.
    if (at == 0 || lower[at - 1] == ' ' || lower[at - 1] == ',') break;
    at += key.size();
  }
  if (at == std::string::npos) return {};
  std::string_view v = challenge.substr(at + key.size());
  if (!v.empty() && v.front() == '"') {
    const size_t close = v.find('"', 1);
    return std::string(v.substr(1, close == std::string_view::npos ? v.size() - 1 : close - 1));
  }
  return Trim(v.substr(0, v.find(',')));
}

std::string Base64(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

}  // namespace zel_platform
