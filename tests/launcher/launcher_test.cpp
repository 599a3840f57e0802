// launcher_test.cpp — the real launcher binary, run against launcher.cfg files in a fresh
// directory. What it starts is a small script that records its working directory and its
// arguments, one per line. The test process is a child subreaper, so whatever the launcher
// started is re-parented to it and can be waited for before the record is read.
//
// When the suite runs as root, the launcher runs as nobody, so that permission bits count.
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kNoConfig =
    "MessageBox \"Error loading configuration file\" "
    "\"Could not find file launcher.cfg. Please\\nreinstall the application.\"\n";
const std::string kNoDirectory =
    "MessageBox \"Error changing directory\" "
    "\"Could not find the directory given in launcher.cfg\\nPlease reinstall the application.\"\n";
const std::string kNotStarted = "MessageBox \"Please reinstall the application\" \"Could not start the application\"\n";

enum class Setup {
  kPlain,
  kOpener,             // bin/ holds an xdg-open (a recorder too)
  kConfigUnreadable,   // launcher.cfg has mode 000
  kConfigIsDirectory,  // launcher.cfg is a directory
};

struct Case {
  const char* name;
  std::optional<std::string> config;  // launcher.cfg; none: there is no such file
  std::vector<std::string> args;      // the launcher's own arguments
  int exit_code;
  std::string message;                // all it may write on stderr
  std::vector<std::string> started;   // exit 0: working directory, then arguments of the program
  Setup setup = Setup::kPlain;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// {app} is the working directory the files name, {root} the test directory.
std::string Expand(std::string s, const std::string& root, const std::string& app) {
  for (const auto& [key, value] : {std::pair{std::string("{app}"), app}, std::pair{std::string("{root}"), root}}) {
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size())) {
      s.replace(at, key.size(), value);
    }
  }
  return s;
}

const std::string kLong998(998, 'p');

std::vector<Case> Cases() {
  return {
      {"StartsWithOwnCommandLine", "{app}\n./run.sh\n-jar app.jar\n", {"-debug"}, 0, "",
       {"{app}", "-jar", "app.jar", "-debug"}},
      {"StartsWithoutCommandLine", "{app}\n./run.sh\n-jar app.jar\n", {}, 0, "", {"{app}", "-jar", "app.jar"}},
      {"CrLfLineEnds", "{app}\r\n./run.sh\r\n-jar app.jar\r\n", {"-debug"}, 0, "",
       {"{app}", "-jar", "app.jar", "-debug"}},
      {"LoneCrStays", "{app}\r\n./run.sh\r\na\rb\r\n", {}, 0, "", {"{app}", "a\rb"}},
      {"CtrlZEndsTheFile", "{app}\n./run.sh\n-a\x1a" "-b\nmore\n", {}, 0, "", {"{app}", "-a"}},
      {"EmptyLine3", "{app}\n./run.sh\n\n", {"x"}, 0, "", {"{app}", "x"}},
      {"MissingLine3", "{app}\n./run.sh", {"x"}, 0, "", {"{app}", "x"}},
      {"MissingLine2", "{app}\n", {}, 2, kNotStarted, {}},
      {"EmptyFile", "", {}, 2, kNoDirectory, {}},
      {"NoConfig", std::nullopt, {}, 1, kNoConfig, {}},
      {"ConfigUnreadable", "{app}\n./run.sh\n\n", {}, 1, kNoConfig, {}, Setup::kConfigUnreadable},
      {"ConfigIsDirectory", std::nullopt, {}, 1, kNoConfig, {}, Setup::kConfigIsDirectory},
      {"DirectoryMissing", "{app}/missing\n./run.sh\n\n", {}, 2, kNoDirectory, {}},
      {"DirectoryUnreadable", "{root}/locked\n./run.sh\n\n", {}, 2, kNoDirectory, {}},
      // "app " exists beside "app": the blank is part of the name, nothing is trimmed.
      {"TrailingBlankIsPartOfDirectory", "{app} \n./run.sh\n\n", {}, 0, "", {"{app} "}},
      {"ProgramMissing", "{app}\n./missing.sh\n\n", {}, 2, kNotStarted, {}},
      {"BareNameFromWorkingDirectory", "{app}\nrun.sh\n-a\n", {}, 0, "", {"{app}", "-a"}},
      {"BareNameFromPath", "{app}\nzel-tool\n-a\n", {}, 0, "", {"{app}", "-a"}},
      {"DocumentGoesToOpener", "{app}\nnotes.txt\n-not-for-documents\n", {}, 0, "", {"{app}", "{app}/notes.txt"},
       Setup::kOpener},
      {"DocumentWithoutOpener", "{app}\nnotes.txt\n\n", {}, 2, kNotStarted, {}},
      {"QuotesGroupInLine3", "{app}\n./run.sh\n\"a b\" c\"\"d \"say \"\"hi\"\"\" \"\" x\ty\n", {}, 0, "",
       {"{app}", "a b", "cd", "say \"hi\"", "", "x", "y"}},
      {"OwnArgumentsRoundTrip", "{app}\n./run.sh\n-jar app.jar\n", {"a \"quoted\" word", "", "tab\there", "\"", "plain"},
       0, "", {"{app}", "-jar", "app.jar", "a \"quoted\" word", "", "tab\there", "\"", "plain"}},
      {"ShellCharactersAreInert",
       "{app}\n./run.sh\n;touch {root}/pwned $(touch {root}/pwned) `touch {root}/pwned` |&>{root}/pwned '$HOME'\n",
       {"$(touch {root}/pwned)"}, 0, "",
       {"{app}", ";touch", "{root}/pwned", "$(touch", "{root}/pwned)", "`touch", "{root}/pwned`", "|&>{root}/pwned",
        "'$HOME'", "$(touch {root}/pwned)"}},
      // 998 characters, the blank and an empty command line fill the 999 exactly.
      {"ParametersOf999", "{app}\n./run.sh\n" + kLong998 + "\n", {}, 0, "", {"{app}", kLong998}},
      {"ParametersOver999Refused", "{app}\n./run.sh\n" + kLong998 + "\n", {"x"}, 2, kNotStarted, {}},
      {"CrLfCountsAsOneCharacter", "{app}\r\n./run.sh\r\n" + kLong998 + "\r\n", {}, 0, "", {"{app}", kLong998}},
      // Line 2 is read as 999 characters; what is left of it is line 3.
      {"Line2OverLimitContinuesAsLine3", "{app}\n./" + std::string(991, '/') + "run.shARG\nignored\n", {}, 0, "",
       {"{app}", "ARG"}},
      {"Line1OverLimit", "{app}" + std::string(10000, '/') + "\n./run.sh\n\n", {}, 2, kNoDirectory, {}},
  };
}

void WriteFile(const fs::path& p, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
  std::ofstream(p, std::ios::binary) << bytes;
  fs::permissions(p, mode);
}

// The started program: working directory, then each argument, one per line.
void WriteRecorder(const fs::path& at, const fs::path& record) {
  WriteFile(at,
            "#!/bin/sh\n{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record.string() + "'\n",
            fs::perms(0755));
}

struct Outcome {
  int exit_code = -1;
  std::string stderr_text;
};

// Runs the launcher in start with args and PATH=bin, and waits for it and for everything it
// started.
Outcome RunLauncher(const fs::path& start, const std::vector<std::string>& args, const fs::path& bin,
                    const fs::path& stderr_file) {
  std::vector<std::string> argv_text{LAUNCHER_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string path_entry = "PATH=" + bin.string();
  char* envp[] = {path_entry.data(), nullptr};

  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || dup2(err, 2) < 0 || chdir(start.c_str()) != 0) _exit(126);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    execve(argv[0], argv.data(), envp);
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  for (;;) {  // what the launcher started now belongs to us
    if (wait(nullptr) > 0 || errno == EINTR) continue;
    break;
  }
  outcome.stderr_text = zel_test::ReadFile(stderr_file);
  return outcome;
}

class LauncherTest : public testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_.path() / "locked", fs::perms(0755), ec);  // so that it can be removed
  }

  zel_test::TempDir dir_;
};

TEST_P(LauncherTest, RunsAsConfigured) {
  const Case& c = GetParam();
  const fs::path root = fs::canonical(dir_.path());
  fs::permissions(root, fs::perms(0777));  // the launcher may run as nobody
  const fs::path record = root / "record";
  const fs::path start = root / "start", app = root / "app", bin = root / "bin";
  for (const fs::path& d : {start, app, root / "app ", bin, root / "locked"}) {
    fs::create_directory(d);
    fs::permissions(d, fs::perms(0755));
  }
  fs::permissions(root / "locked", fs::perms::none);
  WriteRecorder(app / "run.sh", record);
  WriteRecorder(root / "app " / "run.sh", record);
  WriteRecorder(bin / "zel-tool", record);
  if (c.setup == Setup::kOpener) WriteRecorder(bin / "xdg-open", record);
  WriteFile(app / "notes.txt", "a document\n");

  const auto expand = [&](const std::string& s) { return Expand(s, root.string(), app.string()); };
  if (c.config) {
    WriteFile(start / "launcher.cfg", expand(*c.config),
              c.setup == Setup::kConfigUnreadable ? fs::perms::none : fs::perms(0644));
  }
  if (c.setup == Setup::kConfigIsDirectory) fs::create_directory(start / "launcher.cfg");
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(expand(a));

  const Outcome outcome = RunLauncher(start, args, bin, root / "stderr");

  EXPECT_EQ(outcome.exit_code, c.exit_code);
  EXPECT_EQ(outcome.stderr_text, c.message);
  if (c.exit_code == 0) {
    std::string expected;
    for (const std::string& line : c.started) expected += expand(line) + "\n";
    EXPECT_EQ(zel_test::ReadFile(record), expected);
  } else {
    EXPECT_FALSE(fs::exists(record)) << "nothing may start after a failure";
  }
  EXPECT_FALSE(fs::exists(root / "pwned")) << "a parameter ran a command";
}

INSTANTIATE_TEST_SUITE_P(Config, LauncherTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
