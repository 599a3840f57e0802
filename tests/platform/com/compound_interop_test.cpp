// The platform's compound files against an independent implementation (libgsf): what ours
// writes, libgsf reads, and what libgsf writes, ours reads, stream for stream.
#include <gsf/gsf.h>

#include <atlbase.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using zel_test::TempDir;

// Two tests pass the same table of elements through a compound file in opposite directions: one
// writes with the platform's storage calls and reads with libgsf, the other does the reverse.
// Contents are not stored anywhere; Pattern recomputes them from size and seed. The seed goes up
// by one per element, so writing and reading loops must walk kElements in the same order and start
// from the same seed. Both sides must have closed the file before the other opens it.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  // i * 13 alone repeats every 256 bytes, which would make all 512-byte sectors alike. Adding i >>
  // 9 shifts each sector by one, so sectors read in the wrong order show up.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 31 + i * 13 + (i >> 9));
  return v;
}

// Streams in the mini stream, at the cutoff and in sectors, and a stream inside a storage.
struct Element {
  const char* storage;  // "" at the root
  const char* name;
  size_t size;
};
// Streams under 4096 bytes go to the mini stream, so 2500, 7 and 900 do, while 4096 is the first
// size kept in ordinary sectors.
const Element kElements[] = {{"", "ActiveMovieGraph", 2500}, {"", "Tiny", 7},     {"", "Cutoff", 4096},
                             {"", "Large", 70000},           {"Sub", "Inner", 900}, {"", "Zero", 0}};

// Widens char by char without decoding, so it holds for ASCII names and paths only.
std::wstring Wide(const char* s) { return std::wstring(s, s + std::char_traits<char>::length(s)); }

class CompoundInteropTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gsf_init(); }
  TempDir dir_;
};

TEST_F(CompoundInteropTest, LibgsfReadsWhatWeWrite) {
  const std::string path = (dir_ / "ours.grf").string();
  {
    // These pointers live in a block of their own: leaving it releases the exclusively opened
    // storage before libgsf opens the path.
    CComPtr<IStorage> root, sub;
    ASSERT_EQ(S_OK, StgCreateDocfile(Wide(path.c_str()).c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                     0, &root));
    ASSERT_EQ(S_OK, root->CreateStorage(L"Sub", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &sub));
    uint8_t seed = 0;
    for (const Element& e : kElements) {
      CComPtr<IStream> s;
      IStorage* parent = *e.storage != '\0' ? sub.p : root.p;
      ASSERT_EQ(S_OK, parent->CreateStream(Wide(e.name).c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                           0, 0, &s));
      const std::vector<uint8_t> bytes = Pattern(e.size, ++seed);
      ASSERT_EQ(S_OK, s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr));
    }
  }
  GError* err = nullptr;
  GsfInput* input = gsf_input_stdio_new(path.c_str(), &err);
  ASSERT_NE(nullptr, input);
  GsfInfile* ole = gsf_infile_msole_new(input, &err);
  ASSERT_NE(nullptr, ole) << (err != nullptr ? err->message : "");
  uint8_t seed = 0;
  for (const Element& e : kElements) {
    SCOPED_TRACE(e.name);
    GsfInput* parent = *e.storage != '\0' ? gsf_infile_child_by_name(ole, e.storage) : nullptr;
    // If "Sub" were not found, the lookup would fall back to the root, where "Inner" is absent,
    // and the assertion on child would fail.
    GsfInfile* where = parent != nullptr ? GSF_INFILE(parent) : ole;
    GsfInput* child = gsf_infile_child_by_name(where, e.name);
    ASSERT_NE(nullptr, child);
    const std::vector<uint8_t> want = Pattern(e.size, ++seed);
    ASSERT_EQ(static_cast<gsf_off_t>(e.size), gsf_input_size(child));
    std::vector<uint8_t> got(e.size);
    // A null result means a failed read, and an empty vector may offer a null buffer, so the empty
    // stream is checked by size alone.
    if (e.size > 0) {
      ASSERT_NE(nullptr, gsf_input_read(child, e.size, got.data()));
    }
    EXPECT_EQ(want, got);
    g_object_unref(child);
    if (parent != nullptr) g_object_unref(parent);
  }
  g_object_unref(ole);
  g_object_unref(input);
}

TEST_F(CompoundInteropTest, WeReadWhatLibgsfWrites) {
  const std::string path = (dir_ / "gsf.grf").string();
  GError* err = nullptr;
  GsfOutput* output = gsf_output_stdio_new(path.c_str(), &err);
  ASSERT_NE(nullptr, output);
  GsfOutfile* ole = gsf_outfile_msole_new(output);
  // TRUE makes a storage, FALSE below a stream. It stays open until its children are written and
  // is closed before the file that holds it.
  GsfOutput* sub = gsf_outfile_new_child(ole, "Sub", TRUE);
  uint8_t seed = 0;
  for (const Element& e : kElements) {
    GsfOutput* child = gsf_outfile_new_child(*e.storage != '\0' ? GSF_OUTFILE(sub) : ole, e.name, FALSE);
    const std::vector<uint8_t> bytes = Pattern(e.size, ++seed);
    if (!bytes.empty()) {
      ASSERT_TRUE(gsf_output_write(child, bytes.size(), bytes.data()));
    }
    gsf_output_close(child);
    g_object_unref(child);
  }
  gsf_output_close(sub);
  g_object_unref(sub);
  // Closing the compound file closes the file under it.
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  g_object_unref(output);

  const std::wstring wpath = Wide(path.c_str());
  ASSERT_EQ(S_OK, StgIsStorageFile(wpath.c_str()));
  CComPtr<IStorage> root, inner;
  ASSERT_EQ(S_OK, StgOpenStorage(wpath.c_str(), nullptr, 0x10020, nullptr, 0, &root));
  // Written as "Sub" and opened as "sub": names must match without regard to case.
  ASSERT_EQ(S_OK, root->OpenStorage(L"sub", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &inner));
  seed = 0;
  for (const Element& e : kElements) {
    SCOPED_TRACE(e.name);
    CComPtr<IStream> s;
    ASSERT_EQ(S_OK, (*e.storage != '\0' ? inner.p : root.p)
                        ->OpenStream(Wide(e.name).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s));
    // The 16 spare bytes expose a stream that is too long. "Tiny" offers room for 23 bytes, and
    // Read must report exactly 7 for the comparison to hold.
    std::vector<uint8_t> got(e.size + 16);
    ULONG n = 0;
    ASSERT_EQ(S_OK, s->Read(got.data(), static_cast<ULONG>(got.size()), &n));
    got.resize(n);
    EXPECT_EQ(Pattern(e.size, ++seed), got);
  }
}

}  // namespace
