// shell_execute_test.cpp — ShellExecute's answers, called in this process: a value above 32
// for a started program (whatever the program then does), the published failure values
// otherwise, and the W form's text arriving as UTF-8.
#include <shellapi.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh directory with a recording script, a document and an executable file
// that is no program, and points PATH at an empty bin directory there. Tests call ShellExecute
// directly, compare the returned value, then use Record to wait for the children and read what the
// script wrote. The path is made canonical because the script reports its directory with pwd -P,
// which resolves symbolic links.
class ShellExecuteTest : public testing::Test {
 protected:
  // Without this, orphaned programs would be re-parented elsewhere and the wait in Record would
  // not see them.
  static void SetUpTestSuite() { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

  void SetUp() override {
    root_ = fs::canonical(dir_.path());
    fs::create_directory(root_ / "bin");
    const char* path = getenv("PATH");
    // Copied before setenv, which may invalidate the pointer from getenv.
    saved_path_ = path != nullptr ? path : "";
    setenv("PATH", (root_ / "bin").c_str(), 1);  // no opener unless a test puts one there
    Write(root_ / "run.sh", "#!/bin/sh\n{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                                (root_ / "record").string() + "'\n",
          0755);
    Write(root_ / "notes.txt", "a document\n", 0644);
    Write(root_ / "garbage", "\x7f" "not a program\n", 0755);
  }

  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  static void Write(const fs::path& p, const std::string& bytes, int mode) {
    // The temporary stream closes at the end of this statement, so the bytes are written and the
    // file is no longer open for writing before it is made executable or run.
    std::ofstream(p, std::ios::binary) << bytes;
    fs::permissions(p, static_cast<fs::perms>(mode));
  }

  // Waits for whatever was started (it was re-parented to us) and returns its record.
  std::string Record() {
    // Reaps children until wait fails for a reason other than a signal, normally because none are
    // left. Reading the record earlier could catch it half written.
    for (;;) {
      if (wait(nullptr) > 0 || errno == EINTR) continue;
      break;
    }
    return zel_test::ReadFile(root_ / "record");
  }

  zel_test::TempDir dir_;
  fs::path root_;
  std::string saved_path_;
};

TEST_F(ShellExecuteTest, FailuresAnswerTheirPublishedValues) {
  struct Row {
    const char* name;
    const char* verb;
    std::string file;
    std::string directory;
    INT_PTR expected;
  };
  const std::string dir = root_.string();
  const Row rows[] = {
      {"file missing", nullptr, "./missing.sh", dir, SE_ERR_FNF},
      {"bare name nowhere", nullptr, "zel-no-such-tool", dir, SE_ERR_FNF},
      {"empty file name", nullptr, "", dir, SE_ERR_FNF},
      {"directory part missing", nullptr, "nodir/run.sh", dir, SE_ERR_PNF},
      {"working directory missing", nullptr, "./run.sh", dir + "/nodir", SE_ERR_PNF},
      {"verb without association", "print", "./run.sh", dir, SE_ERR_NOASSOC},
      {"document without opener", nullptr, "notes.txt", dir, SE_ERR_NOASSOC},
      {"not a program", nullptr, "./garbage", dir, ERROR_BAD_FORMAT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HINSTANCE h = ShellExecuteA(nullptr, row.verb, row.file.c_str(), "-a", row.directory.c_str(), SW_SHOWNORMAL);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(h), row.expected);
  }
  // Two rows name the real run.sh, with a missing directory and with the print verb; had either
  // started it, a record would exist.
  EXPECT_EQ(Record(), "") << "nothing was started";
}

TEST_F(ShellExecuteTest, StartedProgramIsSuccessWhateverItsExitStatus) {
  HINSTANCE h = ShellExecuteA(nullptr, "open", "/bin/false", nullptr, nullptr, SW_SHOWNORMAL);
  EXPECT_GT(reinterpret_cast<INT_PTR>(h), 32);
  // Called for its wait alone, so that the child is reaped before the test ends; /bin/false writes
  // no record.
  Record();
}

TEST_F(ShellExecuteTest, WideFormStartsWithUtf8Arguments) {
  HINSTANCE h = ShellExecuteW(nullptr, nullptr, L"./run.sh", L"\"gr\u00fc\u00dfe an\" \u20ac", root_.wstring().c_str(),
                              SW_SHOWNORMAL);
  ASSERT_GT(reinterpret_cast<INT_PTR>(h), 32);
  // The quotes make the first two words one argument, and the euro sign is the second. The literal
  // is split before "e" because that letter would otherwise be read as part of the hex escape.
  EXPECT_EQ(Record(), root_.string() + "\ngr\xc3\xbc\xc3\x9f" "e an\n\xe2\x82\xac\n");
}

}  // namespace
