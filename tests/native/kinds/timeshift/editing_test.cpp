// The editing session from Java (sbe.DVREditingSession): recordings, whole or in spans, joined
// in the order they are appended into a new recording that FFmpeg decodes; the span rule of
// append; a session without a composer, or with a template that is no recording, answers
// without doing anything and closes.
#include <gtest/gtest.h>

#include <dshow.h>
#include <sbe.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/com.h"
#include "native/kinds/timeshift/recording_fixtures.h"
#include "support/jvm.h"
#include "support/temp_dir.h"

namespace {

const char kSession[] = "de/tavrino/zel/sbe/DVREditingSession";

class EditingSession : public testing::Test {
 protected:
  void TearDown() override { zel_control::FailClassCreation(CLSID_StreamBufferComposeRecording, S_OK); }

  jobject Open(const std::string& target, const std::string& templateName) {
    return zel_test::NewObject(kSession, "(Ljava/lang/String;Ljava/lang/String;)V",
                               zel_test::NewString(Path(target)), zel_test::NewString(Path(templateName)));
  }
  int Append(jobject session, const std::string& recording, int startMs, int stopMs) {
    return zel_test::CallInt(session, "append", "(Ljava/lang/String;II)I", zel_test::NewString(Path(recording)),
                             startMs, stopMs);
  }
  static int Length(jobject session) { return zel_test::CallInt(session, "getCurrentLength", "()I"); }
  static jlong Handle(jobject session) { return zel_test::CallLong(session, "getHandle", "()J"); }
  static void Close(jobject session) { zel_test::CallVoid(session, "close", "()V"); }

  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::vector<zel_test::DecodedPicture> Pictures(const std::string& name) {
    std::vector<zel_test::DecodedPicture> pictures;
    EXPECT_TRUE(zel_test::DecodeRecording(dir / name, &zel_test::NumberedPictureOf, &pictures)) << name;
    return pictures;
  }

  zel_test::TempDir dir;
};

// 70 s at two pictures a second: pictures 0 to 139, picture n at n x 500 ms.
TEST_F(EditingSession, AppendTakesTheWholeRecordingUnlessItsStopIsLaterThanItsStart) {
  ASSERT_TRUE(zel_test::WriteNumberedRecording(dir / "long.nut", 0, 140, 2));
  const struct {
    int start, stop;
    int lengthMs;
    std::vector<int> pictures;
  } cases[] = {
      {0, 0, 70000, zel_test::Range(0, 140)},
      {5000, 2000, 70000, zel_test::Range(0, 140)},
      {-1, -1, 70000, zel_test::Range(0, 140)},
      {1000, 61000, 60000, zel_test::Range(2, 122)},  // the minute from 1 s to 61 s
      {-1, 5000, 5000, zel_test::Range(0, 10)},       // a start before the beginning is the beginning
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " to " << c.stop);
    const std::string target = "cut" + std::to_string(i++) + ".nut";
    jobject session = Open(target, "long.nut");
    ASSERT_NE(0, Handle(session));
    EXPECT_EQ(0, Length(session));
    EXPECT_EQ(0, Append(session, "long.nut", c.start, c.stop));
    EXPECT_EQ(c.lengthMs, Length(session));
    Close(session);
    EXPECT_EQ(0, Handle(session));
    const auto pictures = Pictures(target);
    EXPECT_EQ(c.pictures, zel_test::NumbersOf(pictures));
    if (!pictures.empty()) {
      EXPECT_EQ(0, pictures.front().timeMs) << "the new recording starts at 0";
    }
  }
}

// With sound beside the pictures, and pictures alone (whose file keeps no durations: each lasts
// until the next).
TEST_F(EditingSession, ANinetySecondCompositionHoldsItsPartsInOrder) {
  for (bool withSound : {true, false}) {
    SCOPED_TRACE(withSound ? "with sound" : "pictures alone");
    const std::string a = withSound ? "a.nut" : "a-silent.nut", b = withSound ? "b.nut" : "b-silent.nut";
    const std::string target = withSound ? "joined.nut" : "joined-silent.nut";
    ASSERT_TRUE(zel_test::WriteNumberedRecording(dir / a, 0, 60, 2, withSound));      // 30 s
    ASSERT_TRUE(zel_test::WriteNumberedRecording(dir / b, 1000, 120, 2, withSound));  // 60 s
    const long objectsBefore = zel_control::LiveComObjectCount();
    jobject session = Open(target, a);
    EXPECT_EQ(0, Append(session, a, 0, 0));
    EXPECT_EQ(0, Append(session, b, 10000, 40000));
    EXPECT_EQ(60000, Length(session));
    EXPECT_EQ(0, Append(session, a, 0, 0));
    EXPECT_EQ(90000, Length(session));
    Close(session);
    EXPECT_EQ(objectsBefore, zel_control::LiveComObjectCount()) << "close lets the composer go";
    EXPECT_EQ(-1, Append(session, a, 0, 0)) << "a closed session has no handle";
    EXPECT_EQ(-1, Length(session));

    std::vector<int> expected = zel_test::Range(0, 60);
    for (int n : zel_test::Range(1020, 1080)) expected.push_back(n);
    for (int n : zel_test::Range(0, 60)) expected.push_back(n);
    const auto pictures = Pictures(target);
    EXPECT_EQ(expected, zel_test::NumbersOf(pictures));
    for (size_t k = 0; k < pictures.size(); ++k) {
      EXPECT_EQ(static_cast<int64_t>(k) * 500, pictures[k].timeMs) << "picture " << k << ": the parts follow without a gap";
    }
  }
}

// What the composer refuses to append leaves the new recording as it was: a damaged or cut
// recording, one of other streams, a pipe (which must not block the session), a missing file.
// A second session on a target another has taken writes nothing into it.
TEST_F(EditingSession, RefusedRecordingsAddNothingAndATakenTargetStaysItsOwners) {
  ASSERT_TRUE(zel_test::WriteNumberedRecording(dir / "a.nut", 0, 20, 2));
  const std::string whole = zel_test::ReadFile(dir / "a.nut");
  { std::ofstream(dir / "cut.nut", std::ios::binary) << whole.substr(0, whole.size() / 2); }
  { std::ofstream(dir / "notes.nut") << "not a recording"; }
  ASSERT_EQ(0, mkfifo((dir / "pipe.nut").c_str(), 0600));
  jobject session = Open("joined.nut", "a.nut");
  EXPECT_EQ(0, Append(session, "a.nut", 0, 0));
  for (const char* name : {"cut.nut", "notes.nut", "pipe.nut", "gone.nut"}) {
    EXPECT_EQ(0, Append(session, name, 0, 0)) << name;
    EXPECT_EQ(0, Append(session, name, 1000, 3000)) << name;
    EXPECT_EQ(10000, Length(session)) << name << " added nothing";
  }
  jobject second = Open("joined.nut", "a.nut");
  EXPECT_EQ(0, Append(second, "a.nut", 0, 0));
  EXPECT_EQ(0, Length(second));
  Close(second);
  Close(session);
  EXPECT_EQ(zel_test::Range(0, 20), zel_test::NumbersOf(Pictures("joined.nut")));
}

TEST_F(EditingSession, WithoutAComposerOrAUsableTemplateNothingIsWrittenAndTheSessionCloses) {
  ASSERT_TRUE(zel_test::WriteNumberedRecording(dir / "a.nut", 0, 10, 2));
  { std::ofstream(dir / "notes.nut") << "not a recording"; }
  struct Case {
    const char* what;
    bool composerFails;
    const char* templateName;
  } cases[] = {{"no composer", true, "a.nut"}, {"a template that is no recording", false, "notes.nut"},
               {"a template that is missing", false, "gone.nut"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zel_control::FailClassCreation(CLSID_StreamBufferComposeRecording, c.composerFails ? REGDB_E_CLASSNOTREG : S_OK);
    jobject session = Open("never.nut", c.templateName);
    ASSERT_NE(0, Handle(session)) << "the session object is made all the same";
    EXPECT_EQ(0, Append(session, "a.nut", 0, 0));
    EXPECT_EQ(0, Append(session, "a.nut", 1000, 3000));
    EXPECT_EQ(0, Length(session));
    Close(session);
    EXPECT_EQ(0, Handle(session));
    EXPECT_FALSE(std::filesystem::exists(dir / "never.nut"));
  }
}

}  // namespace
