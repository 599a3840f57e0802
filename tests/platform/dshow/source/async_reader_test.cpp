// "File Source (Async)": loading, the probed stream type and the pull interface.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

// Every test starts with null interface pointers and an empty temporary directory. Load fills
// source_, pin_ and reader_ in that order, each obtained from the one before.
class AsyncReaderTest : public testing::Test {
 protected:
  // The multithreaded apartment lets the refusal test call Load from a worker thread through the
  // same interface pointer, without marshalling.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }

  // A loaded source and its output pin's IAsyncReader.
  void Load(const std::filesystem::path& path) {
    ASSERT_EQ(source_.CoCreateInstance(CLSID_AsyncReader), S_OK);
    ATL::CComQIPtr<IFileSourceFilter> file(source_);
    ASSERT_NE(file, nullptr);
    // With no media type given, the subtype has to come from the file itself, which is what the
    // probing test compares.
    ASSERT_EQ(file->Load(path.wstring().c_str(), nullptr), S_OK);
    ATL::CComPtr<IEnumPins> pins;
    ASSERT_EQ(source_->EnumPins(&pins), S_OK);
    ULONG n = 0;
    ASSERT_EQ(pins->Next(1, &pin_, &n), S_OK);
    // Assigning to a CComQIPtr runs QueryInterface; a pin without IAsyncReader leaves it null,
    // caught by the next check.
    reader_ = pin_;
    ASSERT_NE(reader_, nullptr);
  }

  // Next hands the caller both the AM_MEDIA_TYPE and its format block. The subtype is therefore
  // copied out first, then the format block is freed before the structure that points to it.
  GUID OfferedSubtype() {
    ATL::CComPtr<IEnumMediaTypes> types;
    EXPECT_EQ(pin_->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG n = 0;
    EXPECT_EQ(types->Next(1, &mt, &n), S_OK);
    EXPECT_TRUE(IsEqualGUID(mt->majortype, MEDIATYPE_Stream));
    GUID sub = mt->subtype;
    if (mt->pbFormat != nullptr) CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);
    return sub;
  }

  zel_test::TempDir dir_;
  ATL::CComPtr<IBaseFilter> source_;
  ATL::CComPtr<IPin> pin_;
  ATL::CComQIPtr<IAsyncReader> reader_;
};

TEST_F(AsyncReaderTest, OffersTheContainerItsFirstBytesAnnounce) {
  // The two .mpg cases differ only in their fifth byte, 0x44 against 0x21, so that byte alone must
  // switch the answer. The explicit length 5 is needed because the literal begins with NULs and
  // would otherwise give an empty string.
  struct Case {
    std::string name;
    std::string bytes;  // empty: a real fixture below
    GUID subtype;
  } cases[] = {{"a.avi", "", MEDIASUBTYPE_Avi},
               {"a.wav", "", MEDIASUBTYPE_WAVE},
               {"a.mpg", std::string("\0\0\1\xBA\x44", 5) + std::string(40, '\0'), MEDIASUBTYPE_MPEG2_PROGRAM},
               {"b.mpg", std::string("\0\0\1\xBA\x21", 5) + std::string(40, '\0'), MEDIASUBTYPE_MPEG1System},
               {"a.txt", "plain words, not media", MEDIASUBTYPE_NULL},
               {"empty.bin", std::string(), MEDIASUBTYPE_NULL}};
  zel_test::WriteUncompressedAvi(dir_.path(), "a.avi", {16, 8, 25, 2}, false);
  zel_test::WritePcmWav(dir_.path(), "a.wav", {8000, 1, 800});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty bytes field means the fixture is already on disk and must not be overwritten.
    // empty.bin is the exception: its emptiness is the case itself, so it is created here.
    if (!c.bytes.empty() || c.name == "empty.bin") {
      FILE* f = fopen((dir_ / c.name).c_str(), "wb");
      fwrite(c.bytes.data(), 1, c.bytes.size(), f);
      fclose(f);
    }
    // A source accepts one file only, so each case needs a new one, and the ATL pointers must be
    // null before Load fills them again.
    source_.Release();
    pin_.Release();
    reader_.Release();
    Load(dir_ / c.name);
    EXPECT_TRUE(IsEqualGUID(OfferedSubtype(), c.subtype));
  }
}

TEST_F(AsyncReaderTest, ReadsTheFileThroughEveryReadCall) {
  std::string bytes(10000, '\0');
  // i * 7 alone repeats every 256 bytes; i / 256 shifts each block by one, so byte 0 is 0 and byte
  // 256 is 1. A read from an offset wrong by a multiple of 256 therefore shows.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  FILE* f = fopen((dir_ / "data.bin").c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  Load(dir_ / "data.bin");

  LONGLONG total = 0, available = 0;
  EXPECT_EQ(reader_->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 10000);
  EXPECT_EQ(available, 10000);

  std::vector<BYTE> buf(300);
  EXPECT_EQ(reader_->SyncRead(5000, 300, buf.data()), S_OK);
  EXPECT_EQ(std::memcmp(buf.data(), bytes.data() + 5000, 300), 0);
  // Past the end: what there is, and S_FALSE.
  EXPECT_EQ(reader_->SyncRead(9900, 300, buf.data()), S_FALSE);
  // Only bytes 9900 to 9999 exist, so 100 of the 300 requested are compared.
  EXPECT_EQ(std::memcmp(buf.data(), bytes.data() + 9900, 100), 0);

  // Two buffers of 4096 bytes, alignment 1, no prefix. The allocator has to be committed before
  // GetBuffer can hand out a sample.
  ALLOCATOR_PROPERTIES props{2, 4096, 1, 0};
  ATL::CComPtr<IMemAllocator> alloc;
  ASSERT_EQ(reader_->RequestAllocator(nullptr, &props, &alloc), S_OK);
  ASSERT_EQ(alloc->Commit(), S_OK);
  ATL::CComPtr<IMediaSample> sample;
  ASSERT_EQ(alloc->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  // Sample times carry byte positions multiplied by UNITS. This asks for bytes 8192 to 12287, of
  // which the file has 10000 - 8192 = 1808.
  REFERENCE_TIME start = 8192 * UNITS, stop = (8192 + 4096) * UNITS;
  sample->SetTime(&start, &stop);
  // Request only queues the read; 42 is the caller's tag, which WaitForNext must return with the
  // same sample.
  EXPECT_EQ(reader_->Request(sample, 42), S_OK);
  IMediaSample* done = nullptr;
  DWORD_PTR user = 0;
  EXPECT_EQ(reader_->WaitForNext(0, &done, &user), S_FALSE);  // short: the file ends at 10000
  ASSERT_EQ(done, sample.p);
  EXPECT_EQ(user, 42u);
  EXPECT_EQ(done->GetActualDataLength(), 10000 - 8192);
  BYTE* p = nullptr;
  done->GetPointer(&p);
  EXPECT_EQ(std::memcmp(p, bytes.data() + 8192, 10000 - 8192), 0);
  // Drops the reference that came back through WaitForNext; sample still holds its own and is used
  // again below.
  done->Release();

  // Nothing queued: a time-out; while flushing: refused at once.
  EXPECT_EQ(reader_->WaitForNext(0, &done, &user), VFW_E_TIMEOUT);
  EXPECT_EQ(reader_->BeginFlush(), S_OK);
  EXPECT_EQ(reader_->Request(sample, 1), VFW_E_WRONG_STATE);
  // The infinite time-out proves that flushing ends the wait: if it did not, the test would hang
  // here.
  EXPECT_EQ(reader_->WaitForNext(INFINITE, &done, &user), VFW_E_WRONG_STATE);
  EXPECT_EQ(done, nullptr);
  EXPECT_EQ(reader_->EndFlush(), S_OK);
  start = 0;
  stop = 4096 * UNITS;
  sample->SetTime(&start, &stop);
  // The aligned read also takes its position from the sample times. Bytes 0 to 4095 lie wholly
  // inside the file, hence S_OK and not S_FALSE.
  EXPECT_EQ(reader_->SyncReadAligned(sample), S_OK);
  p = nullptr;
  sample->GetPointer(&p);
  EXPECT_EQ(std::memcmp(p, bytes.data(), 4096), 0);
  sample.Release();
  alloc->Decommit();
}

TEST_F(AsyncReaderTest, LoadAndGetCurFile) {
  ASSERT_EQ(source_.CoCreateInstance(CLSID_AsyncReader), S_OK);
  ATL::CComQIPtr<IFileSourceFilter> file(source_);
  LPOLESTR name = nullptr;
  EXPECT_EQ(file->GetCurFile(&name, nullptr), E_FAIL);
  // A failed Load must leave the filter as it was: no pin appears, and the later Load on the same
  // filter succeeds.
  EXPECT_EQ(file->Load((dir_ / "missing.avi").wstring().c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  ATL::CComPtr<IEnumPins> pins;
  source_->EnumPins(&pins);
  IPin* none = nullptr;
  ULONG n = 0;
  EXPECT_EQ(pins->Next(1, &none, &n), S_FALSE);  // no file, no pin

  zel_test::WritePcmWav(dir_.path(), "a.wav", {8000, 1, 80});
  const std::wstring path = (dir_ / "a.wav").wstring();
  ASSERT_EQ(file->Load(path.c_str(), nullptr), S_OK);
  EXPECT_EQ(file->Load(path.c_str(), nullptr), E_UNEXPECTED);
  // Here the caller owns the structure, so only the name and any format block are freed
  // afterwards; zeroing keeps pbFormat null if it is never set.
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(file->GetCurFile(&name, &mt), S_OK);
  EXPECT_EQ(std::wstring(name), path);
  EXPECT_TRUE(IsEqualGUID(mt.majortype, MEDIATYPE_Stream));
  EXPECT_TRUE(IsEqualGUID(mt.subtype, MEDIASUBTYPE_WAVE));
  CoTaskMemFree(name);
  if (mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
}

// Only a regular file is a file source's file: whatever could block the open or a read (a FIFO
// that no one writes, a socket, a device) or is no file at all is refused at once, and the
// source stays empty.
TEST_F(AsyncReaderTest, RefusesWhatIsNotARegularFileWithoutWaiting) {
  const std::filesystem::path fifo = dir_ / "pipe.avi";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path socketPath = dir_ / "socket.avi";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because strcpy also writes the terminating NUL into the fixed-size array.
  ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  const std::filesystem::path cases[] = {fifo, socketPath, "/dev/zero", dir_.path()};
  for (const auto& path : cases) {
    SCOPED_TRACE(path.string());
    ATL::CComPtr<IBaseFilter> source;
    ASSERT_EQ(source.CoCreateInstance(CLSID_AsyncReader), S_OK);
    ATL::CComQIPtr<IFileSourceFilter> file(source);
    // launch::async forces a real thread; a deferred task would never become ready in wait_for.
    // The lambda borrows file and path, so Load must return before this iteration ends.
    auto load = std::async(std::launch::async, [&] { return file->Load(path.wstring().c_str(), nullptr); });
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Blocked in the open: a writer lets it go, so that the test fails instead of hanging.
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      ADD_FAILURE() << "Load is still waiting";
      load.wait();
      // The writer stays open until Load has returned. It may be -1, since a non-blocking open for
      // writing fails when nobody has the FIFO open for reading.
      if (writer >= 0) close(writer);
      continue;
    }
    EXPECT_EQ(load.get(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    ATL::CComPtr<IPin> none;
    EXPECT_EQ(source->FindPin(L"Output", &none), VFW_E_NOT_FOUND);
  }
  close(listener);
  // The process goes on: a file loads as before.
  zel_test::WritePcmWav(dir_.path(), "a.wav", {8000, 1, 80});
  Load(dir_ / "a.wav");
}

}  // namespace
