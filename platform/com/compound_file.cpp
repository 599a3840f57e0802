// compound_file.cpp — reading and writing the compound-file format (see compound_file.h).
#include "com/compound_file.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <functional>

namespace zel_platform {

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kHeaderSize = 512;
constexpr size_t kEntrySize = 128;
constexpr size_t kHeaderDifatEntries = 109;
constexpr uint32_t kMiniStreamCutoff = 4096;
constexpr uint32_t kMiniSectorSize = 64;
constexpr size_t kMaxNameUnits = 31;  // 32 UTF-16 units with the terminating NUL
constexpr int kMaxStorageDepth = 128;

enum EntryType : uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

char16_t UpperUnit(char16_t c) { return static_cast<char16_t>(std::towupper(static_cast<wint_t>(c))); }

// ---- Reader --------------------------------------------------------------------------------

struct DirEntry {
  std::u16string name;
  uint8_t type = kUnused;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  CLSID clsid{};
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
};

// The sectors one chain has taken, for finding a loop: one array per table serves every chain
// (a sector marked with the current generation is taken), so a file of many streams costs no
// more than the sectors its chains hold.
struct ChainMarks {
  std::vector<uint32_t> mark;
  uint32_t generation = 0;
};

// What the reader knows about the file while it reads it.
struct ReadContext {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t sectorSize = 512;
  uint32_t sectorCount = 0;  // sectors the file holds (a partial last one counts)
  uint32_t miniCutoff = kMiniStreamCutoff;
  std::vector<uint32_t> fat;
  std::vector<uint32_t> miniFat;
  ChainMarks fatMarks, miniFatMarks;
  std::vector<DirEntry> entries;
  std::vector<uint8_t> miniStream;
  uint64_t budget = 0;  // stream bytes that may still be materialised
};

// Sector n starts one sector after the header's sector (the header fills sector -1).
const uint8_t* SectorAt(const ReadContext& c, uint32_t n, size_t* available) {
  const uint64_t offset = (static_cast<uint64_t>(n) + 1) * c.sectorSize;
  if (n >= c.sectorCount || offset >= c.size) return nullptr;
  *available = static_cast<size_t>(std::min<uint64_t>(c.sectorSize, c.size - offset));
  return c.data + offset;
}

// Copies one sector; a short last sector of the file reads as zero-padded.
bool CopySector(const ReadContext& c, uint32_t n, uint8_t* out) {
  size_t available = 0;
  const uint8_t* p = SectorAt(c, n, &available);
  if (p == nullptr) return false;
  std::memcpy(out, p, available);
  std::memset(out + available, 0, c.sectorSize - available);
  return true;
}

// Follows a chain through a table for at most `wanted` sectors (what the data needs; the rest
// of a longer chain is not read); each link must be a sector of the table below `limit` and no
// sector may come twice, which also ends a loop.
HRESULT FollowChain(const std::vector<uint32_t>& table, ChainMarks* marks, uint32_t start, uint32_t limit,
                    uint64_t wanted, std::vector<uint32_t>* chain) {
  chain->clear();
  if (marks->mark.size() != table.size() || ++marks->generation == 0) {
    marks->mark.assign(table.size(), 0);
    marks->generation = 1;
  }
  for (uint32_t s = start; s != kEndOfChain && chain->size() < wanted;) {
    if (s >= table.size() || s >= limit || marks->mark[s] == marks->generation) return STG_E_DOCFILECORRUPT;
    marks->mark[s] = marks->generation;
    chain->push_back(s);
    s = table[s];
  }
  return S_OK;
}

// The header's fixed fields: signature, byte order, a sector shift the version allows.
HRESULT ReadHeader(ReadContext* c, uint32_t* fatSectors, uint32_t* firstDir, uint32_t* firstMiniFat,
                   uint32_t* miniFatSectors, uint32_t* firstDifat, uint32_t* difatSectors) {
  if (c->size < kHeaderSize || !HasCompoundSignature(c->data, c->size)) return STG_E_FILEALREADYEXISTS;
  const uint8_t* h = c->data;
  const uint16_t major = Le16(h + 26);
  const uint16_t shift = Le16(h + 30);
  if (Le16(h + 28) != 0xFFFE) return STG_E_INVALIDHEADER;  // little-endian mark
  // Version 3 files use 512-byte sectors, version 4 files 4096-byte ones.
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return STG_E_INVALIDHEADER;
  if (Le16(h + 32) != 6) return STG_E_INVALIDHEADER;  // mini sectors are always 64 bytes
  c->sectorSize = 1u << shift;
  if (c->size < c->sectorSize) return STG_E_DOCFILECORRUPT;
  c->sectorCount = static_cast<uint32_t>(
      std::min<uint64_t>(kMaxRegularSector, (c->size - c->sectorSize + c->sectorSize - 1) / c->sectorSize));
  *fatSectors = Le32(h + 44);
  *firstDir = Le32(h + 48);
  c->miniCutoff = Le32(h + 56);
  if (c->miniCutoff != kMiniStreamCutoff) return STG_E_INVALIDHEADER;
  *firstMiniFat = Le32(h + 60);
  *miniFatSectors = Le32(h + 64);
  *firstDifat = Le32(h + 68);
  *difatSectors = Le32(h + 72);
  // A table cannot have more sectors than the file.
  if (*fatSectors > c->sectorCount || *miniFatSectors > c->sectorCount || *difatSectors > c->sectorCount) {
    return STG_E_DOCFILECORRUPT;
  }
  return S_OK;
}

// The FAT's sectors are named by the header's 109 DIFAT entries, then by DIFAT sectors, each
// holding a sector's worth of entries less the last, which links to the next DIFAT sector.
HRESULT ReadFat(ReadContext* c, uint32_t fatSectors, uint32_t firstDifat, uint32_t difatSectors) {
  std::vector<uint32_t> fatChain;
  for (size_t i = 0; i < kHeaderDifatEntries && fatChain.size() < fatSectors; ++i) {
    fatChain.push_back(Le32(c->data + 76 + 4 * i));
  }
  const uint32_t perDifat = c->sectorSize / 4 - 1;
  std::vector<uint8_t> sector(c->sectorSize);
  std::vector<bool> seen(c->sectorCount, false);
  uint32_t d = firstDifat;
  for (uint32_t n = 0; fatChain.size() < fatSectors; ++n) {
    if (n >= difatSectors || d >= c->sectorCount || seen[d] || !CopySector(*c, d, sector.data())) {
      return STG_E_DOCFILECORRUPT;
    }
    seen[d] = true;
    for (uint32_t i = 0; i < perDifat && fatChain.size() < fatSectors; ++i) fatChain.push_back(Le32(&sector[4 * i]));
    d = Le32(&sector[4 * perDifat]);
  }
  c->fat.clear();
  c->fat.reserve(static_cast<size_t>(fatSectors) * (c->sectorSize / 4));
  for (uint32_t s : fatChain) {
    if (!CopySector(*c, s, sector.data())) return STG_E_DOCFILECORRUPT;
    for (uint32_t i = 0; i < c->sectorSize / 4; ++i) c->fat.push_back(Le32(&sector[4 * i]));
  }
  return S_OK;
}

// The bytes of a chain of regular sectors, cut to `size`; the chain must hold them all.
HRESULT ReadSectorChain(ReadContext& c, uint32_t start, uint64_t size, std::vector<uint8_t>* out) {
  std::vector<uint32_t> chain;
  HRESULT hr = FollowChain(c.fat, &c.fatMarks, start, c.sectorCount, (size + c.sectorSize - 1) / c.sectorSize, &chain);
  if (FAILED(hr)) return hr;
  if (static_cast<uint64_t>(chain.size()) * c.sectorSize < size) return STG_E_DOCFILECORRUPT;
  out->assign(static_cast<size_t>(size), 0);
  std::vector<uint8_t> sector(c.sectorSize);
  size_t at = 0;
  for (uint32_t s : chain) {
    if (at >= size) break;
    if (!CopySector(c, s, sector.data())) return STG_E_DOCFILECORRUPT;
    const size_t n = std::min<size_t>(c.sectorSize, static_cast<size_t>(size) - at);
    std::memcpy(out->data() + at, sector.data(), n);
    at += n;
  }
  return S_OK;
}

// The bytes of a stream kept in the mini stream: a chain of 64-byte mini sectors.
HRESULT ReadMiniChain(ReadContext& c, uint32_t start, uint64_t size, std::vector<uint8_t>* out) {
  std::vector<uint32_t> chain;
  const uint32_t miniSectors = static_cast<uint32_t>(c.miniStream.size() / kMiniSectorSize);
  HRESULT hr = FollowChain(c.miniFat, &c.miniFatMarks, start, miniSectors, (size + kMiniSectorSize - 1) / kMiniSectorSize,
                           &chain);
  if (FAILED(hr)) return hr;
  if (static_cast<uint64_t>(chain.size()) * kMiniSectorSize < size) return STG_E_DOCFILECORRUPT;
  out->assign(static_cast<size_t>(size), 0);
  size_t at = 0;
  for (uint32_t s : chain) {
    if (at >= size) break;
    const size_t n = std::min<size_t>(kMiniSectorSize, static_cast<size_t>(size) - at);
    std::memcpy(out->data() + at, c.miniStream.data() + static_cast<size_t>(s) * kMiniSectorSize, n);
    at += n;
  }
  return S_OK;
}

// One 128-byte directory entry. The name's byte count includes its NUL; a version 3 file
// keeps only the low 32 bits of a stream's size meaningful.
bool ReadEntry(const uint8_t* p, bool version3, DirEntry* e) {
  e->type = p[66];
  if (e->type == kUnused) return true;
  if (e->type != kStorage && e->type != kStream && e->type != kRoot) return false;
  const uint16_t nameBytes = Le16(p + 64);
  if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0) return false;
  e->name.clear();
  for (size_t i = 0; i + 1 < nameBytes / 2u; ++i) e->name.push_back(static_cast<char16_t>(Le16(p + 2 * i)));
  e->left = Le32(p + 68);
  e->right = Le32(p + 72);
  e->child = Le32(p + 76);
  e->clsid.Data1 = Le32(p + 80);
  e->clsid.Data2 = Le16(p + 84);
  e->clsid.Data3 = Le16(p + 86);
  std::memcpy(e->clsid.Data4, p + 88, 8);
  e->start = Le32(p + 116);
  e->size = version3 ? Le32(p + 120) : Le64(p + 120);
  return true;
}

HRESULT ReadDirectory(ReadContext* c, uint32_t firstDir) {
  std::vector<uint32_t> chain;
  HRESULT hr = FollowChain(c->fat, &c->fatMarks, firstDir, c->sectorCount, UINT64_MAX, &chain);
  if (FAILED(hr)) return hr;
  if (chain.empty()) return STG_E_DOCFILECORRUPT;
  std::vector<uint8_t> sector(c->sectorSize);
  const bool version3 = c->sectorSize == 512;
  for (uint32_t s : chain) {
    if (!CopySector(*c, s, sector.data())) return STG_E_DOCFILECORRUPT;
    for (size_t off = 0; off + kEntrySize <= c->sectorSize; off += kEntrySize) {
      DirEntry e;
      if (!ReadEntry(&sector[off], version3, &e)) return STG_E_DOCFILECORRUPT;
      c->entries.push_back(std::move(e));
    }
  }
  // The first entry is the root storage.
  if (c->entries[0].type != kRoot) return STG_E_DOCFILECORRUPT;
  return S_OK;
}

HRESULT ReadMiniStream(ReadContext* c, uint32_t firstMiniFat, uint32_t miniFatSectors) {
  const DirEntry& root = c->entries[0];
  if (root.size == 0 || root.start == kEndOfChain) return S_OK;
  // The mini stream lives in regular sectors and cannot be larger than the file.
  if (root.size > c->size) return STG_E_DOCFILECORRUPT;
  HRESULT hr = ReadSectorChain(*c, root.start, root.size, &c->miniStream);
  if (FAILED(hr)) return hr;
  std::vector<uint8_t> table;
  if (miniFatSectors == 0) return S_OK;
  hr = ReadSectorChain(*c, firstMiniFat, static_cast<uint64_t>(miniFatSectors) * c->sectorSize, &table);
  if (FAILED(hr)) return hr;
  c->miniFat.resize(table.size() / 4);
  for (size_t i = 0; i < c->miniFat.size(); ++i) c->miniFat[i] = Le32(&table[4 * i]);
  return S_OK;
}

HRESULT ReadStreamBytes(ReadContext* c, const DirEntry& e, std::vector<uint8_t>* out) {
  // No stream can hold more than the file; together they are held to twice its size, so
  // entries that share sectors cannot multiply the memory a small file takes.
  if (e.size > c->size || e.size > c->budget) return STG_E_DOCFILECORRUPT;
  c->budget -= e.size;
  if (e.size == 0) {
    out->clear();
    return S_OK;
  }
  // Streams under the cutoff are kept in the mini stream.
  return e.size < c->miniCutoff ? ReadMiniChain(*c, e.start, e.size, out) : ReadSectorChain(*c, e.start, e.size, out);
}

// Fills `node` (a storage) with the entries of the tree under entry `child`, in the tree's
// order. `visited` marks each entry taken, so a tree that loops or shares a subtree fails.
HRESULT ReadChildren(ReadContext* c, uint32_t child, std::vector<bool>* visited, int depth, CompoundNode* node) {
  // Storages nested deeper than any real document are refused before the walk can exhaust
  // the stack.
  if (depth > kMaxStorageDepth) return STG_E_DOCFILECORRUPT;
  std::vector<uint32_t> stack;
  uint32_t at = child;
  std::vector<uint32_t> ordered;
  while (at != kNoStream || !stack.empty()) {
    while (at != kNoStream) {
      if (at >= c->entries.size() || (*visited)[at]) return STG_E_DOCFILECORRUPT;
      (*visited)[at] = true;
      stack.push_back(at);
      at = c->entries[at].left;
    }
    at = stack.back();
    stack.pop_back();
    ordered.push_back(at);
    at = c->entries[at].right;
  }
  for (uint32_t index : ordered) {
    const DirEntry& e = c->entries[index];
    if (e.type != kStorage && e.type != kStream) return STG_E_DOCFILECORRUPT;
    auto n = std::make_unique<CompoundNode>();
    n->name = e.name;
    n->clsid = e.clsid;
    n->storage = e.type == kStorage;
    HRESULT hr = n->storage ? ReadChildren(c, e.child, visited, depth + 1, n.get())
                            : ReadStreamBytes(c, e, n->data.get());
    if (FAILED(hr)) return hr;
    node->children.push_back(std::move(n));
  }
  return S_OK;
}

// ---- Writer --------------------------------------------------------------------------------

struct FlatEntry {
  const CompoundNode* node;
  uint8_t type;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  uint8_t color = 1;  // black
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
};

// Lays the sorted entries [lo, hi) out as a balanced search tree; answers its root. The
// entries on the deepest level are red, so every path holds the same number of black ones.
uint32_t BuildTree(std::vector<FlatEntry>* flat, const std::vector<uint32_t>& sorted, size_t lo, size_t hi, int depth,
                   int maxDepth) {
  if (lo >= hi) return kNoStream;
  const size_t mid = lo + (hi - lo) / 2;
  const uint32_t index = sorted[mid];
  (*flat)[index].left = BuildTree(flat, sorted, lo, mid, depth + 1, maxDepth);
  (*flat)[index].right = BuildTree(flat, sorted, mid + 1, hi, depth + 1, maxDepth);
  (*flat)[index].color = depth == maxDepth && depth > 0 ? 0 : 1;
  return index;
}

int TreeDepth(size_t n) {
  int d = -1;
  for (; n > 0; n /= 2) ++d;
  return d;
}

HRESULT Flatten(const CompoundNode& storage, uint32_t self, std::vector<FlatEntry>* flat) {
  std::vector<uint32_t> sorted;
  for (const auto& child : storage.children) {
    if (child->name.empty() || child->name.size() > kMaxNameUnits) return STG_E_INVALIDNAME;
    sorted.push_back(static_cast<uint32_t>(flat->size()));
    flat->push_back(FlatEntry{child.get(), child->storage ? kStorage : kStream});
  }
  std::sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
    return CompareCompoundNames((*flat)[a].node->name, (*flat)[b].node->name) < 0;
  });
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (CompareCompoundNames((*flat)[sorted[i - 1]].node->name, (*flat)[sorted[i]].node->name) == 0) {
      return STG_E_FILEALREADYEXISTS;
    }
  }
  (*flat)[self].child = BuildTree(flat, sorted, 0, sorted.size(), 0, TreeDepth(sorted.size()));
  for (uint32_t index : sorted) {
    if ((*flat)[index].node->storage) {
      HRESULT hr = Flatten(*(*flat)[index].node, index, flat);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

void WriteEntry(const FlatEntry& e, uint8_t* p) {
  std::memset(p, 0, kEntrySize);
  Put32(p + 68, kNoStream);
  Put32(p + 72, kNoStream);
  Put32(p + 76, kNoStream);
  if (e.node == nullptr) return;
  const std::u16string name = e.type == kRoot ? std::u16string(u"Root Entry") : e.node->name;
  for (size_t i = 0; i < name.size(); ++i) Put16(p + 2 * i, static_cast<uint16_t>(name[i]));
  Put16(p + 64, static_cast<uint16_t>((name.size() + 1) * 2));
  p[66] = e.type;
  p[67] = e.color;
  Put32(p + 68, e.left);
  Put32(p + 72, e.right);
  Put32(p + 76, e.child);
  if (e.type != kStream) {
    Put32(p + 80, e.node->clsid.Data1);
    Put16(p + 84, e.node->clsid.Data2);
    Put16(p + 86, e.node->clsid.Data3);
    std::memcpy(p + 88, e.node->clsid.Data4, 8);
  }
  Put32(p + 116, e.type == kStorage ? 0 : e.start);
  Put64(p + 120, e.size);
}

uint32_t SectorsFor(uint64_t bytes, uint32_t unit) { return static_cast<uint32_t>((bytes + unit - 1) / unit); }

}  // namespace

int CompareCompoundNames(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = UpperUnit(a[i]);
    const char16_t y = UpperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

CompoundNode* FindCompoundChild(const CompoundNode& storage, const std::u16string& name) {
  for (const auto& child : storage.children) {
    if (CompareCompoundNames(child->name, name) == 0) return child.get();
  }
  return nullptr;
}

bool HasCompoundSignature(const uint8_t* data, size_t size) {
  return size >= sizeof(kSignature) && std::memcmp(data, kSignature, sizeof(kSignature)) == 0;
}

HRESULT ParseCompoundFile(const uint8_t* data, size_t size, CompoundNode* root) {
  ReadContext c;
  c.data = data;
  c.size = size;
  c.budget = static_cast<uint64_t>(size) * 2;
  uint32_t fatSectors = 0, firstDir = 0, firstMiniFat = 0, miniFatSectors = 0, firstDifat = 0, difatSectors = 0;
  HRESULT hr = ReadHeader(&c, &fatSectors, &firstDir, &firstMiniFat, &miniFatSectors, &firstDifat, &difatSectors);
  if (SUCCEEDED(hr)) hr = ReadFat(&c, fatSectors, firstDifat, difatSectors);
  if (SUCCEEDED(hr)) hr = ReadDirectory(&c, firstDir);
  if (SUCCEEDED(hr)) hr = ReadMiniStream(&c, firstMiniFat, miniFatSectors);
  if (FAILED(hr)) return hr;
  root->name = u"Root Entry";
  root->storage = true;
  root->clsid = c.entries[0].clsid;
  root->children.clear();
  std::vector<bool> visited(c.entries.size(), false);
  visited[0] = true;
  return ReadChildren(&c, c.entries[0].child, &visited, 0, root);
}

HRESULT BuildCompoundFile(const CompoundNode& root, std::vector<uint8_t>* out) {
  constexpr uint32_t kSector = 512;
  constexpr uint32_t kPerFat = kSector / 4;
  std::vector<FlatEntry> flat{FlatEntry{&root, kRoot}};
  HRESULT hr = Flatten(root, 0, &flat);
  if (FAILED(hr)) return hr;

  // Stream data first: large streams in sectors of their own, small ones in the mini stream.
  std::vector<uint32_t> fat;
  std::vector<uint32_t> miniFat;
  std::vector<uint8_t> body;  // the sectors after the header, in order
  std::vector<uint8_t> miniStream;
  auto appendChain = [](std::vector<uint32_t>* table, const uint8_t* bytes, size_t n, uint32_t unit,
                        std::vector<uint8_t>* into) {
    const uint32_t first = static_cast<uint32_t>(table->size());
    const uint32_t count = SectorsFor(n, unit);
    for (uint32_t i = 0; i < count; ++i) table->push_back(i + 1 == count ? kEndOfChain : first + i + 1);
    into->insert(into->end(), bytes, bytes + n);
    into->resize(static_cast<size_t>(table->size()) * unit, 0);
    return count == 0 ? kEndOfChain : first;
  };
  for (FlatEntry& e : flat) {
    if (e.type != kStream) continue;
    const std::vector<uint8_t>& bytes = *e.node->data;
    // A stream of a version 3 file is at most 4 GiB less one byte.
    if (bytes.size() > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    e.size = bytes.size();
    e.start = bytes.size() < kMiniStreamCutoff
                  ? appendChain(&miniFat, bytes.data(), bytes.size(), kMiniSectorSize, &miniStream)
                  : appendChain(&fat, bytes.data(), bytes.size(), kSector, &body);
  }
  flat[0].size = miniStream.size();
  flat[0].start = appendChain(&fat, miniStream.data(), miniStream.size(), kSector, &body);

  std::vector<uint8_t> miniFatBytes(miniFat.size() * 4);
  for (size_t i = 0; i < miniFat.size(); ++i) Put32(&miniFatBytes[4 * i], miniFat[i]);
  const uint32_t miniFatCount = SectorsFor(miniFatBytes.size(), kSector);
  miniFatBytes.resize(static_cast<size_t>(miniFatCount) * kSector, 0xFF);  // unused entries are free
  const uint32_t firstMiniFat = appendChain(&fat, miniFatBytes.data(), miniFatBytes.size(), kSector, &body);

  std::vector<uint8_t> dir(SectorsFor(flat.size() * kEntrySize, kSector) * kSector);
  for (size_t off = 0; off < dir.size(); off += kEntrySize) {
    const size_t i = off / kEntrySize;
    WriteEntry(i < flat.size() ? flat[i] : FlatEntry{nullptr, kUnused}, &dir[off]);
  }
  const uint32_t firstDir = appendChain(&fat, dir.data(), dir.size(), kSector, &body);

  // The FAT covers every sector, its own and the DIFAT's among them.
  const uint32_t dataSectors = static_cast<uint32_t>(fat.size());
  uint32_t fatCount = 1, difatCount = 0;
  for (;;) {
    difatCount = fatCount > kHeaderDifatEntries ? SectorsFor(fatCount - kHeaderDifatEntries, kPerFat - 1) : 0;
    if (static_cast<uint64_t>(dataSectors) + fatCount + difatCount <= static_cast<uint64_t>(fatCount) * kPerFat) break;
    ++fatCount;
  }
  const uint32_t firstFatSector = dataSectors;
  const uint32_t firstDifat = difatCount > 0 ? dataSectors + fatCount : kEndOfChain;
  for (uint32_t i = 0; i < fatCount; ++i) fat.push_back(kFatSector);
  for (uint32_t i = 0; i < difatCount; ++i) fat.push_back(kDifatSector);
  fat.resize(static_cast<size_t>(fatCount) * kPerFat, kFreeSector);

  out->assign(kHeaderSize, 0);
  uint8_t* h = out->data();
  std::memcpy(h, kSignature, sizeof(kSignature));
  Put16(h + 24, 0x003E);  // minor version
  Put16(h + 26, 3);       // major version: 512-byte sectors
  Put16(h + 28, 0xFFFE);  // little-endian
  Put16(h + 30, 9);
  Put16(h + 32, 6);
  Put32(h + 44, fatCount);
  Put32(h + 48, firstDir);
  Put32(h + 56, kMiniStreamCutoff);
  Put32(h + 60, miniFatCount > 0 ? firstMiniFat : kEndOfChain);
  Put32(h + 64, miniFatCount);
  Put32(h + 68, firstDifat);
  Put32(h + 72, difatCount);
  for (size_t i = 0; i < kHeaderDifatEntries; ++i) {
    Put32(h + 76 + 4 * i, i < fatCount ? firstFatSector + static_cast<uint32_t>(i) : kFreeSector);
  }
  out->insert(out->end(), body.begin(), body.end());
  std::vector<uint8_t> fatBytes(fat.size() * 4);
  for (size_t i = 0; i < fat.size(); ++i) Put32(&fatBytes[4 * i], fat[i]);
  out->insert(out->end(), fatBytes.begin(), fatBytes.end());
  for (uint32_t d = 0; d < difatCount; ++d) {
    std::vector<uint8_t> sector(kSector, 0xFF);
    for (uint32_t i = 0; i < kPerFat - 1; ++i) {
      const uint64_t fatIndex = kHeaderDifatEntries + static_cast<uint64_t>(d) * (kPerFat - 1) + i;
      if (fatIndex < fatCount) Put32(&sector[4 * i], firstFatSector + static_cast<uint32_t>(fatIndex));
    }
    Put32(&sector[4 * (kPerFat - 1)], d + 1 < difatCount ? firstDifat + d + 1 : kEndOfChain);
    out->insert(out->end(), sector.begin(), sector.end());
  }
  return S_OK;
}

}  // namespace zel_platform
