// The "File writer": bytes at the offsets the sample times give, its file name, the IStream
// of its input, and completion.
#include <fstream>

#include "render_test_support.h"
#include "support/temp_dir.h"

namespace zel_test {
namespace {

// Feeds scripted byte chunks to the file writer and compares the file on disk with the expected
// bytes. Build() creates source and writer and connects them, but sets no file name: each test
// does that before running, because the writer refuses to run without one. The start time of a
// sample serves as its byte offset in the file. Files are read back after the graph has stopped,
// and one test goes on writing through the input pin's IStream at that point.
class FileWriterTest : public RenderGraphTest {
 protected:
  void Build(SourceScript script) {
    source_ = MakeSource(std::move(script));
    writer_ = Create(CLSID_FileWriter);
    sink_.Release();  // a test may build several graphs in turn
    // CComPtr's operator& expects an empty pointer, which is why sink_ is released first.
    ASSERT_EQ(S_OK, writer_->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink_)));
    Add(source_, L"Source");
    Add(writer_, L"File Writer");
    ASSERT_EQ(S_OK, Connect(source_, writer_));
  }
  ATL::CComPtr<IBaseFilter> source_, writer_;
  ATL::CComPtr<IFileSinkFilter> sink_;
  TempDir dir_;
};

TEST_F(FileWriterTest, SamplesLandAtTheirOffsets) {
  struct Case {
    const char* name;
    std::vector<std::pair<LONGLONG, std::string>> chunks;
    std::string file;
  };
  // The last case passes an explicit length, since a string built from the literal alone would end
  // at its first zero byte.
  const Case cases[] = {
      {"in order", {{0, "RIFF"}, {4, "....data"}}, "RIFF....data"},
      {"header filled in last", {{4, "body"}, {8, "tail"}, {0, "HEAD"}}, "HEADbodytail"},
      {"overwrite in the middle", {{0, "aaaaaa"}, {2, "BB"}}, "aaBBaa"},
      {"untimed samples follow each other", {{-1, "abc"}, {-1, "def"}}, "abcdef"},
      {"gap left as zeros", {{3, "x"}}, std::string("\0\0\0x", 4)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new graph, so that an EC_COMPLETE left from the one before cannot end the
    // wait early.
    TearDown();
    SetUp();
    const auto path = dir_ / ("out" + std::to_string(n++) + ".bin");
    {
      // An older, longer file does not leave its tail behind.
      std::ofstream old(path, std::ios::binary);
      // 64 bytes exceed every expected result, the longest being 12. The enclosing block closes
      // this stream before the writer opens the file.
      old << std::string(64, 'Z');
    }
    Build(StreamScript(c.chunks));
    ASSERT_EQ(S_OK, sink_->SetFileName(path.wstring().c_str(), nullptr));
    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
    control_->Stop();
    EXPECT_EQ(c.file, ReadFile(path));
  }
}

TEST_F(FileWriterTest, FileNameAndStates) {
  Build(StreamScript({{0, "x"}}));
  LPOLESTR name = nullptr;
  EXPECT_EQ(E_FAIL, sink_->GetCurFile(&name, nullptr));
  // Without a name the graph cannot run.
  EXPECT_FALSE(SUCCEEDED(control_->Run()));
  // The name can be changed only while stopped, so the failed Run is followed by a Stop before
  // SetFileName.
  control_->Stop();

  const auto path = dir_ / "named.bin";
  CMediaType type;
  type.InitMediaType();
  type.majortype = MEDIATYPE_Stream;
  type.subtype = MEDIASUBTYPE_Avi;
  ASSERT_EQ(S_OK, sink_->SetFileName(path.wstring().c_str(), &type));
  AM_MEDIA_TYPE got{};
  ASSERT_EQ(S_OK, sink_->GetCurFile(&name, &got));
  EXPECT_EQ(path.wstring(), std::wstring(name));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_Avi, got.subtype));
  // GetCurFile allocates both the name and the format block, and the caller frees them.
  CoTaskMemFree(name);
  FreeMediaType(got);

  ATL::CComPtr<IFileSinkFilter2> sink2;
  ASSERT_EQ(S_OK, writer_->QueryInterface(IID_IFileSinkFilter2, reinterpret_cast<void**>(&sink2)));
  // Starts at a value other than the expected 0, so the check proves that GetMode wrote to it.
  DWORD mode = 7;
  ASSERT_EQ(S_OK, sink2->GetMode(&mode));
  EXPECT_EQ(0u, mode);
  ASSERT_EQ(S_OK, sink2->SetMode(AM_FILE_OVERWRITE));
  ASSERT_EQ(S_OK, sink2->GetMode(&mode));
  EXPECT_EQ(static_cast<DWORD>(AM_FILE_OVERWRITE), mode);

  ASSERT_GE(control_->Run(), 0);
  // The graph stays running until Stop, even if the single sample has already been written.
  EXPECT_EQ(VFW_E_NOT_STOPPED, sink_->SetFileName(L"other.bin", nullptr));
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
  control_->Stop();
  EXPECT_EQ("x", ReadFile(path));
}

// A filter upstream writes its header through the input's IStream, after the writer stopped.
TEST_F(FileWriterTest, InputStreamWritesAfterStop) {
  // Starting at offset 4 leaves bytes 0 to 3 as zeros, the room for a header.
  Build(StreamScript({{4, "data"}}));
  const auto path = dir_ / "header.bin";
  ASSERT_EQ(S_OK, sink_->SetFileName(path.wstring().c_str(), nullptr));
  ASSERT_GE(control_->Run(), 0);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
  control_->Stop();

  ATL::CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, Pin(writer_, PINDIR_INPUT)->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)));
  // The file is closed by now: the write reopens it where the seek said, keeping the rest.
  LARGE_INTEGER at{};
  // Three bytes from offset 1 fill 1 to 3: byte 0 stays zero and "data" at 4 is untouched, which
  // gives the 8 bytes expected below.
  at.QuadPart = 1;
  ULARGE_INTEGER pos{};
  ASSERT_EQ(S_OK, stream->Seek(at, STREAM_SEEK_SET, &pos));
  EXPECT_EQ(1u, pos.QuadPart);
  ULONG written = 0;
  ASSERT_EQ(S_OK, stream->Write("HDR", 3, &written));
  EXPECT_EQ(3u, written);
  EXPECT_EQ(std::string("\0HDRdata", 8), ReadFile(path));
  LARGE_INTEGER zero{};
  ASSERT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_END, &pos));
  EXPECT_EQ(8u, pos.QuadPart);
}

TEST_F(FileWriterTest, TakesOnlyAByteStream) {
  ATL::CComPtr<IBaseFilter> video = MakeSource(VideoScript(1, 4, 4));
  ATL::CComPtr<IBaseFilter> writer = Create(CLSID_FileWriter);
  Add(video, L"Video");
  Add(writer, L"File Writer");
  EXPECT_FALSE(SUCCEEDED(Connect(video, writer)));
}

}  // namespace
}  // namespace zel_test
