// libFuzzer entry: every tag and chapter parser on the same input.
// Built only when configured with clang and -DZEL_FUZZ=ON (see CMakeLists.txt).
#include <cstddef>
#include <cstdint>
#include <string>

#include "kinds/movie/tags/tag_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  tags::MemorySource file(bytes);
  for (auto reader : {tags::ReadId3v2Tags, tags::ReadMp4Tags, tags::ReadOggTags,
                      tags::ReadMatroskaTags, tags::ReadMp4Chapters, tags::ReadMatroskaChapters}) {
    reader(file, {});
  }
  return 0;
}
