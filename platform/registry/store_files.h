// store_files.h — the bytes of the registry store's two kinds of file, and their limits.
//
// A value file ("v.<folded name>"): "ZRV1", the type, the name's length, the name, the data's
// length, the data; numbers u32 little-endian. Names and string data are UTF-8 that keeps
// unpaired surrogates (names.h). A key file (".key"): "id:<id>\n<name as created>".
//
// The limits follow the real registry's documented element limits: a key name of at most 255
// characters, a value name of at most 16,383 (both counted in UTF-16 units), and value data
// bound by memory in the current hive format. This store holds a value whole in memory and
// in one file, so it sets that bound at 64 MiB of data; the reader's cap on a value file is
// exactly what the largest name and data make, so whatever a write accepts reads back.
//
// The files are outside input (another process, a crash or a hand may have left anything
// there): every parser here is bounded by the bytes it is given. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "registry/store.h"

namespace zel_registry {

// The most data one value holds, and the largest value file that can be read (header, the
// longest name at three bytes per UTF-16 unit, the most data).
constexpr uint64_t kMaxValueData = 64ull << 20;
constexpr uint64_t kValueFileHeader = 4 + 4 + 4 + 4;
constexpr uint64_t kMaxValueFile = kValueFileHeader + 3ull * ZEL_REG_MAX_VALUE_NAME + kMaxValueData;
// A key file: "id:", the id, a line end and a key name of 255 units at three bytes each.
constexpr uint64_t kMaxKeyFile = 4096;

std::string SerialiseValue(const Value& v);
// False for anything this store did not write: another magic, a length past the end,
// trailing bytes.
bool ParseValue(std::string_view bytes, Value* v);

struct KeyFile {
  std::string id;
  std::string name;
};

std::string SerialiseKeyFile(const KeyFile& k);
// False when the bytes are not a key file (no "id:", no line end, no name).
bool ParseKeyFile(std::string_view bytes, KeyFile* k);

}  // namespace zel_registry
