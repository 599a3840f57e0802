// libFuzzer entry: launcher.cfg read as the launcher reads it, from any bytes, and the
// launcher's command line appended to line 3. The input is the file, then (after its first
// NUL, when it has one) the command line. Every line must end inside its buffer and hold no
// line feed; the appended parameters are the line, a blank and the command line, or refused
// with the line untouched.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config_file.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  std::string cfg = input.substr(0, nul);
  const std::string own = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  if (cfg.empty()) cfg.push_back(kCtrlZ);  // fmemopen wants a buffer; Ctrl-Z reads as an empty file
  ConfigFile config;
  config.file = fmemopen(cfg.data(), cfg.size(), "rb");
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
    Check(end != nullptr);
    Check(memchr(line.buffer, '\n', static_cast<const char*>(end) - line.buffer) == nullptr);
  }
  fclose(config.file);

  const std::string before(parameters);
  if (AppendCommandLine(parameters, own.c_str())) {
    Check(std::string(parameters) == before + " " + own.c_str());
  } else {
    Check(std::string(parameters) == before);
    Check(before.size() + 1 + strlen(own.c_str()) > kParametersBuffer - 1);
  }
  return 0;
}
