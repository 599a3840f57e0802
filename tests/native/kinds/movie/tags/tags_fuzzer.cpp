// libFuzzer entry: the tag (and chapter) parsers of one container format on any bytes, with
// a trace that takes every line, so the trace's formatting runs too. Which format is chosen
// by the build (CMakeLists.txt), one target each. The parsers promise to answer, never to
// crash or read outside the bytes, and to say why whenever a walk did not run to its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kinds/movie/tags/tag_reader.h"

namespace {

using Reader = tags::TagReadResult (*)(tags::ByteSource&, const tags::TagTrace&);

#if defined(ZEL_FUZZ_FORMAT_Id3v2)
const Reader kReaders[] = {tags::ReadId3v2Tags};
#elif defined(ZEL_FUZZ_FORMAT_Mp4)
const Reader kReaders[] = {tags::ReadMp4Tags, tags::ReadMp4Chapters};
#elif defined(ZEL_FUZZ_FORMAT_Ogg)
const Reader kReaders[] = {tags::ReadOggTags};
#elif defined(ZEL_FUZZ_FORMAT_Matroska)
const Reader kReaders[] = {tags::ReadMatroskaTags, tags::ReadMatroskaChapters};
#else
#error "the build names the format: ZEL_FUZZ_FORMAT_<Id3v2|Mp4|Ogg|Matroska>"
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t traced = 0;
  const tags::TagTrace trace = [&traced](const std::string& line) { traced += line.size(); };
  for (Reader reader : kReaders) {
    tags::MemorySource file(bytes);
    const tags::TagReadResult result = reader(file, trace);
    if (result.status != tags::TagStatus::kOk && result.error.empty()) abort();  // a failure says why
  }
  return 0;
}
