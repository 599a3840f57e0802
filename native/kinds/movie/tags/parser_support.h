// parser_support.h — what every tag and chapter parser shares: the trace line and the way a
// walk ends. Internal to this folder.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "kinds/movie/tags/tag_reader.h"

namespace tags {

// Formats one trace line when a trace receiver is set.
// GCC and Clang check the arguments against the format; MSVC has no such attribute.
#if defined(__GNUC__)
inline void TraceLine(const TagTrace& trace, const char* format, ...) __attribute__((format(printf, 2, 3)));
#endif
inline void TraceLine(const TagTrace& trace, const char* format, ...) {
  if (!trace) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  trace(line);
}

// Ends a walk with a status and the reason; the items added so far stay.
inline TagReadResult& EndWalk(TagReadResult& result, TagStatus status, std::string error) {
  result.status = status;
  result.error = std::move(error);
  return result;
}

}  // namespace tags
