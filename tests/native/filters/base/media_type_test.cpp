// Media types: copies stay within cbFormat, checked views of the format block, pattern
// matching, and the bitmap helpers.
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>

#include "test_filters.h"

namespace {

using dsbase_test::VideoType;

// A block of `size` bytes that ends exactly at an inaccessible page: reading one byte past
// it faults.
class GuardedBlock {
 public:
  // Takes a `size` of at most one page: a larger one would put data_ before base_, outside the
  // mapping.
  explicit GuardedBlock(size_t size) : page_(PageSize()) {
    base_ = Reserve(2 * page_);
    EXPECT_NE(base_, nullptr);
    // Protection works on whole pages, so two are reserved and the second is closed off; the first
    // stays writable for the fill below.
    Protect(base_ + page_, page_);
    // With 4096-byte pages and a size of 20, data_ is base_ + 4076, so data_[19] is the last
    // readable byte and data_[20] faults.
    data_ = base_ + page_ - size;
    // Bytes count up from 1, so a copy that is shifted or left zeroed fails the later memcmp.
    for (size_t i = 0; i < size; ++i) data_[i] = static_cast<BYTE>(i + 1);
  }
  ~GuardedBlock() { Free(base_, 2 * page_); }
  BYTE* data() const { return data_; }

 private:
#ifdef _WIN32
  static size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
  static BYTE* Reserve(size_t n) {
    return static_cast<BYTE*>(VirtualAlloc(nullptr, n, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  }
  static void Protect(BYTE* at, size_t n) {
    // VirtualProtect fails when it has nowhere to store the previous protection, so `old` is
    // passed although its value goes unused.
    DWORD old;
    VirtualProtect(at, n, PAGE_NOACCESS, &old);
  }
  // MEM_RELEASE requires a size of 0 and the address VirtualAlloc returned, hence the ignored
  // length and the call with base_ rather than data_.
  static void Free(BYTE* at, size_t) { VirtualFree(at, 0, MEM_RELEASE); }
#else
  static size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
  static BYTE* Reserve(size_t n) {
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null; translating it lets the constructor check both
    // platforms the same way.
    return p == MAP_FAILED ? nullptr : static_cast<BYTE*>(p);
  }
  static void Protect(BYTE* at, size_t n) { mprotect(at, n, PROT_NONE); }
  static void Free(BYTE* at, size_t n) { munmap(at, n); }
#endif

  size_t page_;
  BYTE* base_ = nullptr;
  BYTE* data_ = nullptr;
};

TEST(MediaTypeTest, CopiesReadOnlyTheBytesCbFormatGives) {
  // A video type whose block is far shorter than the VIDEOINFOHEADER its format type promises.
  GuardedBlock block(20);
  AM_MEDIA_TYPE raw{};
  raw.majortype = MEDIATYPE_Video;
  raw.subtype = MEDIASUBTYPE_RGB24;
  raw.formattype = FORMAT_VideoInfo;
  raw.cbFormat = 20;
  // `raw` only borrows this memory. It belongs to the guarded pages, so `raw` must not go to
  // FreeMediaType.
  raw.pbFormat = block.data();

  CMediaType copy(raw);
  ASSERT_EQ(copy.FormatLength(), 20u);
  EXPECT_EQ(std::memcmp(copy.Format(), block.data(), 20), 0);
  EXPECT_EQ(copy.FormatAs<VIDEOINFOHEADER>(), nullptr);  // too short to be read as one

  AM_MEDIA_TYPE* created = CreateMediaType(&raw);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->cbFormat, 20u);
  CMediaType fromCreated(*created);
  EXPECT_TRUE(fromCreated == copy);
  // Frees the structure as well as its format block, so the comparison has to come first.
  // FreeMediaType below releases just the block, because `target` lives on the stack.
  DeleteMediaType(created);

  AM_MEDIA_TYPE target{};
  ASSERT_EQ(CopyMediaType(&target, &raw), S_OK);
  EXPECT_EQ(target.cbFormat, 20u);
  FreeMediaType(target);
  EXPECT_EQ(target.pbFormat, nullptr);
}

TEST(MediaTypeTest, InconsistentFormatFieldsMeanNoBlock) {
  struct Case {
    ULONG cbFormat;
    bool withPointer;
  };
  BYTE bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // One case claims 100 bytes behind a null pointer, the other has a real pointer but a length of
  // 0. Both must come out as length 0 and a null block.
  for (Case c : {Case{100, false}, Case{0, true}}) {
    AM_MEDIA_TYPE raw{};
    raw.majortype = MEDIATYPE_Audio;
    raw.formattype = FORMAT_WaveFormatEx;
    raw.cbFormat = c.cbFormat;
    raw.pbFormat = c.withPointer ? bytes : nullptr;
    CMediaType copy(raw);
    EXPECT_EQ(copy.FormatLength(), 0u) << c.cbFormat;
    EXPECT_EQ(copy.Format(), nullptr) << c.cbFormat;
  }
}

TEST(MediaTypeTest, FormatBufferResizeKeepsWhatFitsAndZeroesTheRest) {
  CMediaType mt = VideoType(MEDIASUBTYPE_RGB24);
  BYTE* block = mt.AllocFormatBuffer(4);
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "\x11\x22\x33\x44", 4);

  // Resizing may move the block, so from here on the test reads through `grown` and no longer
  // through `block`.
  BYTE* grown = mt.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(mt.FormatLength(), sizeof(VIDEOINFOHEADER));
  EXPECT_EQ(grown[0], 0x11);
  EXPECT_EQ(grown[3], 0x44);
  for (size_t i = 4; i < sizeof(VIDEOINFOHEADER); ++i) ASSERT_EQ(grown[i], 0) << i;
  ASSERT_NE(mt.FormatAs<VIDEOINFOHEADER>(), nullptr);

  BYTE* shrunk = mt.ReallocFormatBuffer(2);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(shrunk[1], 0x22);
  EXPECT_EQ(mt.FormatAs<VIDEOINFOHEADER>(), nullptr);

  CMediaType other = mt;  // equal only with an equal block
  EXPECT_TRUE(other == mt);
  // The byte was 0x22 and the lengths stay equal, so only the content differs. Had the copy shared
  // its block with `mt`, the write would change both and they would still compare equal.
  other.Format()[1] = 0;
  EXPECT_FALSE(other == mt);
}

TEST(MediaTypeTest, PartialTypesMatchOnWhatTheySpecify) {
  CMediaType full = VideoType(MEDIASUBTYPE_RGB32);
  CMediaType majorOnly(&MEDIATYPE_Video);
  CMediaType wrongMajor(&MEDIATYPE_Audio);
  CMediaType wrongSub(&MEDIATYPE_Video);
  // The major type agrees with `full`, so the mismatch expected below can come only from the
  // subtype.
  wrongSub.SetSubtype(&MEDIASUBTYPE_YUY2);

  EXPECT_FALSE(full.IsPartiallySpecified());
  EXPECT_TRUE(majorOnly.IsPartiallySpecified());
  EXPECT_TRUE(full.MatchesPartial(&majorOnly));
  EXPECT_FALSE(full.MatchesPartial(&wrongMajor));
  EXPECT_FALSE(full.MatchesPartial(&wrongSub));
}

TEST(MediaTypeTest, BitmapSizeAndSubtype) {
  struct Case {
    LONG width, height;
    WORD bits;
    DWORD compression;
    DWORD sizeImage;
    DWORD size;
    GUID subtype;
  };
  // Uncompressed sizes are the row bytes rounded up to a multiple of 4, times the absolute height:
  // 641 * 3 = 1923 becomes 1924. At 16 bits the depth alone does not settle the subtype; BI_RGB
  // gives RGB555 and BI_BITFIELDS gives RGB565. The RLE8 size can't be derived from the
  // dimensions, so it must come from biSizeImage. A negative width yields size 0 but still a
  // subtype.
  const Case cases[] = {
      {640, 480, 24, BI_RGB, 0, 640 * 3 * 480, MEDIASUBTYPE_RGB24},
      {641, 480, 24, BI_RGB, 0, 1924 * 480, MEDIASUBTYPE_RGB24},  // rows padded to 4 bytes
      {320, -240, 32, BI_RGB, 0, 320 * 4 * 240, MEDIASUBTYPE_RGB32},  // top-down
      {320, 240, 16, BI_BITFIELDS, 0, 640 * 240, MEDIASUBTYPE_RGB565},
      {320, 240, 16, BI_RGB, 0, 640 * 240, MEDIASUBTYPE_RGB555},
      {320, 240, 16, 0x32595559 /* YUY2 */, 153600, 153600, MEDIASUBTYPE_YUY2},
      {320, 240, 8, BI_RLE8, 5000, 5000, GUID_NULL},
      {-5, 240, 24, BI_RGB, 0, 0, MEDIASUBTYPE_RGB24},  // no such bitmap
  };
  for (const Case& c : cases) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = c.width;
    h.biHeight = c.height;
    h.biPlanes = 1;
    h.biBitCount = c.bits;
    h.biCompression = c.compression;
    h.biSizeImage = c.sizeImage;
    EXPECT_EQ(GetBitmapSize(&h), c.size) << c.width << "x" << c.height << "x" << c.bits;
    EXPECT_TRUE(GetBitmapSubtype(&h) == c.subtype) << c.width << "x" << c.height << "x" << c.bits;
  }
}

}  // namespace
