// "File Source (URL)" against the loopback HTTP server: RenderFile of an http:// AVI plays to
// the end through it and the AVI Splitter, whether the server answers byte ranges or not;
// failures of the fetch (404, a redirect out of the web, a body over the download limit) fail
// the build of the graph and leave nothing behind.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <string>

#include "control/clock.h"
#include "dshow/filters/url/url_reader.h"
#include "support/http_server.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

int FilterCount(IGraphBuilder* graph) {
  ATL::CComPtr<IEnumFilters> e;
  graph->EnumFilters(&e);
  int n = 0;
  for (;;) {
    ATL::CComPtr<IBaseFilter> f;
    ULONG got = 0;
    if (e->Next(1, &f, &got) != S_OK) break;
    ++n;
  }
  return n;
}

class UrlReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(graph_.CoCreateInstance(CLSID_FilterGraph), S_OK);
  }
  void TearDown() override {
    graph_.Release();
    zel_control::ResetClock();
    CoUninitialize();
  }
  zel_test::MediaFile WriteClip() {
    return zel_test::WriteUncompressedAvi(dir_.path(), "clip.avi", {32, 16, 25, 10}, false);
  }
  zel_test::TempDir dir_;
  ATL::CComPtr<IGraphBuilder> graph_;
};

class UrlPlaybackTest : public UrlReaderTest, public testing::WithParamInterface<bool> {};

TEST_P(UrlPlaybackTest, HttpAviPlaysToCompletionThroughUrlSourceAndAviSplitter) {
  const bool ranges = GetParam();
  zel_test::MediaFile f = WriteClip();
  ASSERT_TRUE(f.written) << f.error;
  zel_test::HttpServer server(dir_.path());
  ASSERT_TRUE(server.started());
  server.SetRanges(ranges);
  const std::wstring url = Wide(server.Url("clip.avi"));

  HRESULT hr = graph_->RenderFile(url.c_str(), nullptr);
  ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
  ATL::CComPtr<IBaseFilter> source, splitter;
  ASSERT_EQ(graph_->FindFilterByName(url.c_str(), &source), S_OK);
  CLSID clsid = GUID_NULL;
  ASSERT_EQ(source->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_URLReader));
  EXPECT_EQ(graph_->FindFilterByName(L"AVI Splitter", &splitter), S_OK);

  zel_control::SetClockScale(20);
  ATL::CComQIPtr<IMediaControl> control(graph_);
  ATL::CComQIPtr<IMediaEvent> events(graph_);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  LONG code = 0;
  EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  control->Stop();
  // With ranges the reads seek on the connection; without, the body came in one request.
  if (ranges) {
    EXPECT_GT(server.rangeRequests(), 0);
  } else {
    EXPECT_EQ(server.requests(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Server, UrlPlaybackTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "ranges" : "no_ranges"; });

struct FailureCase {
  const char* name;
  const char* request;   // the name asked for
  const char* redirect;  // where the server sends it ("" none; "@x" the server's own x; "%x" file x)
  LONGLONG limit;        // the download limit, 0 the default
  HRESULT want;          // 0: any failure
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UrlFailureTest : public UrlReaderTest, public testing::WithParamInterface<FailureCase> {
 protected:
  void TearDown() override {
    zel_platform::SetUrlDownloadLimit(0);
    UrlReaderTest::TearDown();
  }
};

TEST_P(UrlFailureTest, FailsAndLeavesTheGraphEmpty) {
  const FailureCase& c = GetParam();
  ASSERT_TRUE(WriteClip().written);
  zel_test::HttpServer server(dir_.path());
  ASSERT_TRUE(server.started());
  std::string redirect = c.redirect;
  if (!redirect.empty() && redirect[0] == '@') redirect = server.Url(redirect.substr(1));
  if (!redirect.empty() && redirect[0] == '%') redirect = "file://" + (dir_ / redirect.substr(1)).string();
  if (!redirect.empty()) server.Redirect(c.request, redirect);
  if (c.limit > 0) zel_platform::SetUrlDownloadLimit(c.limit);

  const HRESULT hr = graph_->RenderFile(Wide(server.Url(c.request)).c_str(), nullptr);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  if (c.want != 0) {
    EXPECT_EQ(hr, c.want) << std::hex << hr;
  }
  EXPECT_EQ(FilterCount(graph_), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fetch, UrlFailureTest,
    testing::Values(FailureCase{"not_found", "missing.avi", "", 0, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
                    FailureCase{"redirect_to_missing", "old.avi", "@missing.avi", 0,
                                HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
                    // The clip itself, which would play if the redirect were followed.
                    FailureCase{"redirect_to_file_scheme", "old.avi", "%clip.avi", 0, 0},
                    FailureCase{"over_download_limit", "clip.avi", "", 1000, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(UrlReaderTest, RedirectWithinTheWebIsFollowed) {
  ASSERT_TRUE(WriteClip().written);
  zel_test::HttpServer server(dir_.path());
  server.Redirect("old.avi", server.Url("clip.avi"));
  ATL::CComPtr<IBaseFilter> source;
  ASSERT_EQ(graph_->AddSourceFilter(Wide(server.Url("old.avi")).c_str(), L"src", &source), S_OK);
  ATL::CComPtr<IEnumPins> pins;
  ASSERT_EQ(source->EnumPins(&pins), S_OK);
  ATL::CComPtr<IPin> out;
  ULONG n = 0;
  ASSERT_EQ(pins->Next(1, &out, &n), S_OK);
  ATL::CComQIPtr<IAsyncReader> reader(out);
  ASSERT_NE(reader, nullptr);
  LONGLONG total = 0, available = 0;
  ASSERT_EQ(reader->Length(&total, &available), S_OK);
  EXPECT_EQ(total, static_cast<LONGLONG>(std::filesystem::file_size(dir_ / "clip.avi")));
  BYTE head[12] = {};
  ASSERT_EQ(reader->SyncRead(0, sizeof head, head), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head) + 8, 4), "AVI ");
  // A read past the end is short, not a failure.
  BYTE tail[8] = {};
  EXPECT_EQ(reader->SyncRead(total - 4, sizeof tail, tail), S_FALSE);
}

}  // namespace
