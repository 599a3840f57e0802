// libFuzzer entry: launcher.cfg read as the launcher reads it, from any bytes. Every line
// must end inside its buffer and hold no line feed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen wants a buffer
  std::vector<uint8_t> copy(data, data + size);
  ConfigFile config;
  config.file = fmemopen(copy.data(), copy.size(), "rb");
  if (config.file == nullptr) return 0;
  static char directory[kDirectoryBuffer], file[kFileBuffer], parameters[kParametersBuffer];
  const struct {
    char* buffer;
    int size;
  } lines[] = {{directory, kDirectoryBuffer}, {file, kFileBuffer}, {parameters, kParametersBuffer}};
  for (const auto& line : lines) {
    memset(line.buffer, 'x', static_cast<size_t>(line.size));
    config.ReadLine(line.buffer, line.size);
    const void* end = memchr(line.buffer, '\0', static_cast<size_t>(line.size));
    if (end == nullptr) abort();
    const size_t length = static_cast<const char*>(end) - line.buffer;
    if (memchr(line.buffer, '\n', length) != nullptr) abort();
  }
  fclose(config.file);
  return 0;
}
