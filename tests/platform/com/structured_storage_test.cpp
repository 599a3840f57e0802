// Structured storage: compound files written by StgCreateDocfile read back through
// StgOpenStorage, files that are not compound files, and damaged ones.
#include <sys/stat.h>

#include <atlbase.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "com/compound_file.h"
#include "support/temp_dir.h"

namespace {

using zel_platform::CompoundNode;
using zel_test::TempDir;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void PutStream(IStorage* storage, const wchar_t* name, const std::vector<uint8_t>& bytes) {
  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream));
  ULONG written = 0;
  ASSERT_EQ(S_OK, stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
  ASSERT_EQ(bytes.size(), written);
}

// The whole stream, read in odd-sized steps; an empty vector and a failure when it won't open.
std::vector<uint8_t> GetStream(IStorage* storage, const wchar_t* name, HRESULT* opened = nullptr) {
  CComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  if (opened != nullptr) *opened = hr;
  std::vector<uint8_t> out;
  if (FAILED(hr)) return out;
  uint8_t chunk[333];
  for (;;) {
    ULONG n = 0;
    if (FAILED(stream->Read(chunk, sizeof(chunk), &n)) || n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  STATSTG st{};
  EXPECT_EQ(S_OK, stream->Stat(&st, STATFLAG_NONAME));
  EXPECT_EQ(out.size(), st.cbSize.QuadPart);
  return out;
}

class StructuredStorageTest : public ::testing::Test {
 protected:
  std::wstring Path(const std::string& name) { return (dir_ / name).wstring(); }
  TempDir dir_;
};

// Stream sizes around the mini-stream cutoff and the sector size, a nested storage and enough
// siblings to give the directory tree several levels.
TEST_F(StructuredStorageTest, WrittenStreamsReadBackWhole) {
  struct Case {
    const wchar_t* name;
    size_t size;
  } cases[] = {{L"Empty", 0}, {L"Tiny", 10}, {L"MiniLast", 4095}, {L"Cutoff", 4096},
               {L"ActiveMovieGraph", 5000}, {L"Big", 300000}};
  const std::wstring path = Path("doc.grf");
  {
    CComPtr<IStorage> root;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root));
    uint8_t seed = 1;
    for (const Case& c : cases) PutStream(root, c.name, Pattern(c.size, seed++));
    for (int i = 0; i < 40; ++i) PutStream(root, (L"s" + std::to_wstring(i)).c_str(), Pattern(i * 11, 90));
    CComPtr<IStorage> sub;
    ASSERT_EQ(S_OK, root->CreateStorage(L"Inner", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &sub));
    PutStream(sub, L"Deep", Pattern(777, 50));
  }
  ASSERT_EQ(S_OK, StgIsStorageFile(path.c_str()));
  CComPtr<IStorage> root;
  ASSERT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE | STGM_TRANSACTED, nullptr,
                                 0, &root));
  uint8_t seed = 1;
  for (const Case& c : cases) EXPECT_EQ(Pattern(c.size, seed++), GetStream(root, c.name)) << c.name;
  for (int i = 0; i < 40; ++i) EXPECT_EQ(Pattern(i * 11, 90), GetStream(root, (L"s" + std::to_wstring(i)).c_str()));
  // Names compare without regard to case, as the format defines.
  EXPECT_EQ(Pattern(5000, 5), GetStream(root, L"activemoviegraph"));
  HRESULT hr = S_OK;
  GetStream(root, L"NoSuchStream", &hr);
  EXPECT_EQ(STG_E_FILENOTFOUND, hr);
  CComPtr<IStorage> sub;
  ASSERT_EQ(S_OK, root->OpenStorage(L"INNER", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub));
  EXPECT_EQ(Pattern(777, 50), GetStream(sub, L"Deep"));

  CComPtr<IEnumSTATSTG> elements;
  ASSERT_EQ(S_OK, root->EnumElements(0, nullptr, 0, &elements));
  size_t streams = 0, storages = 0;
  STATSTG st{};
  while (elements->Next(1, &st, nullptr) == S_OK) {
    (st.type == STGTY_STORAGE ? storages : streams)++;
    CoTaskMemFree(st.pwcsName);
  }
  EXPECT_EQ(46u, streams);
  EXPECT_EQ(1u, storages);
  // An opened file is read-only here.
  CComPtr<IStream> created;
  EXPECT_EQ(STG_E_ACCESSDENIED,
            root->CreateStream(L"New", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &created));
}

TEST_F(StructuredStorageTest, WhatIsNoCompoundFileIsRefusedWithoutWaiting) {
  std::ofstream(dir_ / "text.grf") << "this is a text file, long enough to be more than one header.";
  WriteBytes(dir_ / "short.grf", {0xD0, 0xCF, 0x11, 0xE0});
  const std::string fifo = (dir_ / "pipe.grf").string();
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::filesystem::create_directory(dir_ / "folder.grf");
  struct Case {
    const char* name;
    HRESULT isStorage;
    HRESULT open;
  } cases[] = {{"missing.grf", STG_E_FILENOTFOUND, STG_E_FILENOTFOUND},
               {"text.grf", S_FALSE, STG_E_FILEALREADYEXISTS},
               {"short.grf", S_FALSE, STG_E_FILEALREADYEXISTS},
               {"pipe.grf", S_FALSE, STG_E_ACCESSDENIED},
               {"folder.grf", S_FALSE, STG_E_ACCESSDENIED}};
  for (const Case& c : cases) {
    const std::wstring path = Path(c.name);
    EXPECT_EQ(c.isStorage, StgIsStorageFile(path.c_str())) << c.name;
    CComPtr<IStorage> root;
    EXPECT_EQ(c.open, StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root))
        << c.name;
    EXPECT_EQ(nullptr, root.p);
  }
}

// A small document: one stream in sectors, one in the mini stream.
std::vector<uint8_t> SmallDocument() {
  CompoundNode root;
  root.storage = true;
  for (auto [name, size] : {std::pair<const char16_t*, size_t>{u"Large", 5000}, {u"Small", 300}}) {
    auto n = std::make_unique<CompoundNode>();
    n->name = name;
    *n->data = Pattern(size, static_cast<uint8_t>(size));
    root.children.push_back(std::move(n));
  }
  std::vector<uint8_t> bytes;
  EXPECT_EQ(S_OK, zel_platform::BuildCompoundFile(root, &bytes));
  return bytes;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, &b[at], 4);
  return v;
}
void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) { std::memcpy(&(*b)[at], &v, 4); }

// Every prefix of a file, and a flipped byte anywhere, either fails or reads the very bytes that
// were written: a damaged file never hands out wrong data.
TEST(CompoundFileTest, CutsAndFlipsFailOrReadTrueBytes) {
  const std::vector<uint8_t> good = SmallDocument();
  auto check = [](const std::vector<uint8_t>& bytes, const std::string& what) {
    CompoundNode root;
    if (FAILED(zel_platform::ParseCompoundFile(bytes.data(), bytes.size(), &root))) return false;
    for (const auto& child : root.children) {
      const size_t size = child->name == u"Large" ? 5000 : 300;
      EXPECT_EQ(Pattern(size, static_cast<uint8_t>(size)), *child->data) << what;
    }
    return true;
  };
  ASSERT_TRUE(check(good, "intact"));
  int refused = 0;
  for (size_t cut = 0; cut < good.size(); ++cut) {
    if (!check(std::vector<uint8_t>(good.begin(), good.begin() + cut), "cut at " + std::to_string(cut))) ++refused;
  }
  // Only cuts inside the FAT's unused tail can still read.
  EXPECT_GT(refused, static_cast<int>(good.size()) - 512);
  // Flipped bytes where the format leaves no room: the signature, the byte order and sector
  // shifts, the high bytes of table sizes, sector numbers and stream sizes, an entry's type.
  const size_t dir = 512 + 512 * static_cast<size_t>(Le32(good, 48));
  const size_t fat = 512 + 512 * static_cast<size_t>(Le32(good, 76));
  for (size_t at : {size_t{0}, size_t{7}, size_t{28}, size_t{30}, size_t{32}, size_t{47}, size_t{51}, size_t{79},
                    dir + 66, dir + 128 + 66, dir + 128 + 119, dir + 128 + 123, dir + 128 + 71, dir + 79, fat + 3}) {
    std::vector<uint8_t> bad = good;
    bad[at] ^= 0x80;
    EXPECT_FALSE(check(bad, "flip at " + std::to_string(at))) << "flip at " << at;
  }
}

TEST(CompoundFileTest, DamageTheFormatRulesOutIsRefused) {
  const std::vector<uint8_t> good = SmallDocument();
  const size_t dir = 512 + 512 * static_cast<size_t>(Le32(good, 48));
  const size_t fat = 512 + 512 * static_cast<size_t>(Le32(good, 76));
  // Entry 0 is the root; the children follow in the order they were added.
  const size_t large = dir + 128, small = dir + 256;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"a chain that loops", fat + 4 * 3, 2},
      {"a chain that ends on itself", fat + 4 * 0, 0},
      {"a start sector past the end", large + 116, 0x00FFFFF0},
      {"a stream larger than its chain", large + 120, 9000},
      {"a stream larger than the file", large + 120, 0x7FFFFFFF},
      {"a mini stream chain that loops", 0, 0},  // filled below
      {"a directory tree that loops", large + 68, 1},
      {"a child past the directory", dir + 76, 500},
      {"a FAT sector past the end", 76, 0x00FFFFF0},
      {"more FAT sectors than the file holds", 44, 1000},
      {"a DIFAT chain that is missing", 72, 0},
      {"a sector size no version has", 30, 10},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    if (std::string(c.what) == "a mini stream chain that loops") {
      // The small stream's mini chain: its second mini sector links back to its first.
      const uint32_t miniFatSector = Le32(good, 60);
      const uint32_t first = Le32(good, small + 116);
      Put32(&bad, 512 + 512 * static_cast<size_t>(miniFatSector) + 4 * (first + 1), first);
    } else if (std::string(c.what) == "a DIFAT chain that is missing") {
      Put32(&bad, 44, 110);  // more FAT sectors than the header names, and no DIFAT sector
    } else {
      Put32(&bad, c.at, c.value);
    }
    CompoundNode root;
    EXPECT_TRUE(FAILED(zel_platform::ParseCompoundFile(bad.data(), bad.size(), &root))) << c.what;
  }
  // Storages nested far deeper than any document: refused, not walked until the stack ends.
  CompoundNode deep;
  deep.storage = true;
  CompoundNode* at = &deep;
  for (int i = 0; i < 200; ++i) {
    at->children.push_back(std::make_unique<CompoundNode>());
    at = at->children.back().get();
    at->name = u"d";
    at->storage = true;
  }
  std::vector<uint8_t> bytes;
  ASSERT_EQ(S_OK, zel_platform::BuildCompoundFile(deep, &bytes));
  CompoundNode root;
  EXPECT_EQ(STG_E_DOCFILECORRUPT, zel_platform::ParseCompoundFile(bytes.data(), bytes.size(), &root));
}

}  // namespace
