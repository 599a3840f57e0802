// libFuzzer entry: the registry store's files and file names on any bytes. A value or key
// file that parses is one the store could have written (writing it again gives the same
// bytes), and whatever a name is, it becomes one file-name component of the store's own
// directory: never empty, never hidden, no '/' and no NUL, short enough for the file system.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "registry/names.h"
#include "registry/store_files.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zel_registry::Value value;
  if (zel_registry::ParseValue(bytes, &value)) Check(zel_registry::SerialiseValue(value) == bytes);
  zel_registry::KeyFile key;
  if (zel_registry::ParseKeyFile(bytes, &key)) Check(zel_registry::SerialiseKeyFile(key) == bytes);

  // The bytes as a name (of a key or value) and as a directory name found on disk.
  const std::string name(bytes.substr(0, 4 * 255));
  const std::string normal = zel_registry::NormaliseName(name);
  Check(zel_registry::NormaliseName(normal) == normal);
  const std::string folded = zel_registry::FoldName(normal);
  Check(zel_registry::FoldName(folded) == folded);
  const std::string encoded = zel_registry::EncodeName(folded);
  Check(folded.empty() == encoded.empty());
  Check(encoded.empty() || encoded[0] != '.');
  Check(encoded.size() + 2 <= 255);  // "v." and the name in one component
  Check(encoded.find('/') == std::string::npos && encoded.find('\0') == std::string::npos);
  zel_registry::DecodeName(name);
  return 0;
}
