// The media detector on files the test writes: streams, their types, frame rates and lengths.
#include <qedit.h>

#include "engine_fixture.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace zel_test {
namespace {

// Adds a media detector to the graph fixture. The tests open a file first and then ask about its
// streams, one selected stream at a time.
class MediaDetTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                     reinterpret_cast<void**>(&det_)));
  }
  void TearDown() override {
    det_ = nullptr;
    EngineTest::TearDown();
  }
  HRESULT Open(const std::filesystem::path& p) {
    // put_Filename takes a BSTR, which this wrapper allocates and frees again when the helper
    // returns.
    ATL::CComBSTR name(p.wstring().c_str());
    return det_->put_Filename(name);
  }
  ATL::CComPtr<IMediaDet> det_;
};

TEST_F(MediaDetTest, AviStreamsWithTypesRatesAndLengths) {
  TempDir dir;
  VideoSpec video;
  video.fps = 30;
  video.frames = 45;  // 1.5 s
  const MediaFile file = WriteUncompressedAvi(dir.path(), "clip.avi", video, true);
  ASSERT_TRUE(file.written) << file.error;
  ASSERT_EQ(S_OK, Open(file.path));
  LONG streams = 0;
  ASSERT_EQ(S_OK, det_->get_OutputStreams(&streams));
  ASSERT_EQ(2, streams);

  // The two flags let the streams come in either order while still requiring one of each kind.
  bool sawVideo = false, sawAudio = false;
  for (LONG i = 0; i < streams; ++i) {
    // The getters below answer for the selected stream, so the selection has to come first in each
    // pass.
    ASSERT_EQ(S_OK, det_->put_CurrentStream(i));
    GUID major{};
    ASSERT_EQ(S_OK, det_->get_StreamType(&major));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, det_->get_StreamMediaType(&mt));
    EXPECT_TRUE(IsEqualGUID(major, mt.majortype));
    double rate = -1;
    double length = 0;
    ASSERT_EQ(S_OK, det_->get_StreamLength(&length));
    EXPECT_NEAR(1.5, length, 0.05);
    if (IsEqualGUID(major, MEDIATYPE_Video)) {
      sawVideo = true;
      EXPECT_TRUE(IsEqualGUID(FORMAT_VideoInfo, mt.formattype));
      ASSERT_EQ(S_OK, det_->get_FrameRate(&rate));
      EXPECT_NEAR(30.0, rate, 0.01);
    } else {
      sawAudio = IsEqualGUID(major, MEDIATYPE_Audio);
      EXPECT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, mt.formattype));
      // A frame rate exists only for video, so asking for one on the sound stream has to fail with
      // this code.
      EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, det_->get_FrameRate(&rate));
    }
    // The format block belongs to the caller and is freed for each stream.
    if (mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
  }
  EXPECT_TRUE(sawVideo);
  EXPECT_TRUE(sawAudio);
  // With two streams the valid indexes are 0 and 1, so these calls test just past both ends.
  EXPECT_EQ(E_INVALIDARG, det_->put_CurrentStream(2));
  EXPECT_EQ(E_INVALIDARG, det_->put_CurrentStream(-1));
  ATL::CComBSTR name;
  ASSERT_EQ(S_OK, det_->get_Filename(&name));
  EXPECT_EQ(file.path.wstring(), std::wstring(name.m_str));
}

TEST_F(MediaDetTest, MissingFileLeavesNothingToAsk) {
  TempDir dir;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), Open(dir.path() / "missing.avi"));
  // Starts at 7 so that the zero expected below proves the call clears the count even though it
  // fails.
  LONG streams = 7;
  EXPECT_EQ(E_INVALIDARG, det_->get_OutputStreams(&streams));
  EXPECT_EQ(0, streams);
  GUID major{};
  EXPECT_EQ(E_INVALIDARG, det_->get_StreamType(&major));
}

TEST_F(MediaDetTest, CompressedFileThroughTheGeneralSplitter) {
  TempDir dir;
  const MediaFile file = WriteCompressed(dir.path(), "clip.mp4", "mp4", "mpeg4", "");
  // Checked before the written flag, so a file that was skipped marks the test as skipped instead
  // of failed.
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  ASSERT_EQ(S_OK, Open(file.path));
  LONG streams = 0;
  ASSERT_EQ(S_OK, det_->get_OutputStreams(&streams));
  ASSERT_EQ(1, streams);
  GUID major{};
  ASSERT_EQ(S_OK, det_->get_StreamType(&major));
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, major));
  double rate = 0;
  ASSERT_EQ(S_OK, det_->get_FrameRate(&rate));
  // The expected rate comes from the description returned with the file, so it follows whatever
  // the writer used.
  EXPECT_NEAR(file.video.fps, rate, 0.01);
}

}  // namespace
}  // namespace zel_test
