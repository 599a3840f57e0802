#include "registry/store_files.h"

#include <cstring>

namespace zel_registry {
namespace {

const char kValueMagic[4] = {'Z', 'R', 'V', '1'};
const char kKeyIdTag[] = "id:";

void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A bounded reader over a file's bytes: every read checks what is left.
struct Reader {
  std::string_view bytes;
  size_t pos = 0;
  bool U32(uint32_t* v) {
    if (bytes.size() - pos < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
    pos += 4;
    return true;
  }
  bool Bytes(uint32_t n, std::string_view* out) {
    if (bytes.size() - pos < n) return false;
    *out = bytes.substr(pos, n);
    pos += n;
    return true;
  }
};

}  // namespace

std::string SerialiseValue(const Value& v) {
  std::string out(kValueMagic, sizeof kValueMagic);
  PutU32(&out, v.type);
  PutU32(&out, static_cast<uint32_t>(v.name.size()));
  out += v.name;
  PutU32(&out, static_cast<uint32_t>(v.data.size()));
  out.append(reinterpret_cast<const char*>(v.data.data()), v.data.size());
  return out;
}

bool ParseValue(std::string_view bytes, Value* v) {
  if (bytes.size() < sizeof kValueMagic || memcmp(bytes.data(), kValueMagic, sizeof kValueMagic) != 0) return false;
  Reader r{bytes, sizeof kValueMagic};
  uint32_t type = 0, nameLen = 0, dataLen = 0;
  std::string_view name, data;
  if (!r.U32(&type) || !r.U32(&nameLen) || !r.Bytes(nameLen, &name) || !r.U32(&dataLen) || !r.Bytes(dataLen, &data))
    return false;
  if (r.pos != bytes.size()) return false;  // trailing bytes: not a file this store wrote
  v->type = type;
  v->name.assign(name);
  v->data.assign(reinterpret_cast<const BYTE*>(data.data()), reinterpret_cast<const BYTE*>(data.data()) + data.size());
  return true;
}

std::string SerialiseKeyFile(const KeyFile& k) { return kKeyIdTag + k.id + "\n" + k.name; }

bool ParseKeyFile(std::string_view bytes, KeyFile* k) {
  const size_t tag = sizeof kKeyIdTag - 1;
  if (bytes.compare(0, tag, kKeyIdTag) != 0) return false;
  const size_t nl = bytes.find('\n');
  if (nl == std::string_view::npos || nl + 1 >= bytes.size()) return false;
  k->id.assign(bytes.substr(tag, nl - tag));
  k->name.assign(bytes.substr(nl + 1));
  return true;
}

}  // namespace zel_registry
