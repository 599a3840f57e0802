// The launcher as a Windows program (the Windows build, run under Wine): launcher.cfg files in a
// fresh directory, the exit codes of the Linux launcher's cases that need no Java, and the
// program that ShellExecute starts: record_args.exe, which writes down its working directory
// and the arguments its runtime split from the command line.
//
// The message boxes of the failures return at once: the suite runs without a display. A line 2
// that runs over its limit is left to the Linux suite: a program name longer than MAX_PATH
// crashes Wine's ShellExecute (a fixed buffer in its path handling) before the launcher's
// answer could be seen.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Case {
  const char* name;
  std::optional<std::string> config;  // launcher.cfg; none: there is no such file
  std::string command_line;           // the launcher's own command line
  DWORD exit_code;
  std::vector<std::string> started;   // exit 0: working directory, then the program's arguments
  bool config_is_directory = false;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kLong998(998, 'p');

// {app} is the directory the program lives in.
std::vector<Case> Cases() {
  return {
      {"StartsWithOwnCommandLine", "{app}\nrun.exe\n-jar app.jar\n", "-debug", 0, {"{app}", "-jar", "app.jar", "-debug"}},
      {"CrLfLineEnds", "{app}\r\nrun.exe\r\n-jar app.jar\r\n", "", 0, {"{app}", "-jar", "app.jar"}},
      {"CtrlZEndsTheFile", "{app}\nrun.exe\n-a\x1a" "-b\nmore\n", "", 0, {"{app}", "-a"}},
      {"QuotesGroupInLine3", "{app}\nrun.exe\n\"a b\" c\"\"d \"say \"\"hi\"\"\" \"\" x\ty\n", "", 0,
       {"{app}", "a b", "cd", "say \"hi\"", "", "x", "y"}},
      {"OwnQuotedArgumentStaysWhole", "{app}\nrun.exe\n-jar\n", "\"two words\" plain", 0,
       {"{app}", "-jar", "two words", "plain"}},
      {"ParametersOf999", "{app}\nrun.exe\n" + kLong998 + "\n", "", 0, {"{app}", kLong998}},
      {"ParametersOver999Refused", "{app}\nrun.exe\n" + kLong998 + "\n", "x", 2, {}},
      {"Line1OverLimit", "{app}" + std::string(10000, '\\') + "\nrun.exe\n\n", "", 2, {}},
      {"MissingLine2", "{app}\n", "", 2, {}},
      {"EmptyFile", "", "", 2, {}},
      {"NoConfig", std::nullopt, "", 1, {}},
      {"ConfigIsDirectory", std::nullopt, "", 1, {}, true},
      {"DirectoryMissing", "{app}\\missing\nrun.exe\n\n", "", 2, {}},
      {"ProgramMissing", "{app}\nmissing.exe\n\n", "", 2, {}},
  };
}

std::string Expand(std::string s, const std::string& app) {
  for (size_t at = s.find("{app}"); at != std::string::npos; at = s.find("{app}", at + app.size())) {
    s.replace(at, 5, app);
  }
  return s;
}

fs::path BinaryDirectory() {
  wchar_t module[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
  return fs::path(std::wstring(module, n)).parent_path();
}

// Runs the launcher in start with its own command line and waits for it; its exit code.
DWORD RunLauncher(const fs::path& start, const std::string& own) {
  std::wstring line = L"\"" + (BinaryDirectory() / L"launcher.exe").wstring() + L"\"";
  if (!own.empty()) line += L" " + fs::path(own).wstring();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, start.wstring().c_str(), &si, &pi)) {
    ADD_FAILURE() << "launcher.exe did not start: " << GetLastError();
    return ~DWORD{0};
  }
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = ~DWORD{0};
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

// The started program's record, once it is there (it runs on after the launcher ends).
std::optional<std::string> WaitForRecord(const fs::path& record) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < 30000; Sleep(20)) {
    if (fs::exists(record)) return zel_test::ReadFile(record);
  }
  return std::nullopt;
}

class WindowsLauncherTest : public testing::TestWithParam<Case> {
 protected:
  zel_test::TempDir dir_;
};

TEST_P(WindowsLauncherTest, RunsAsConfigured) {
  const Case& c = GetParam();
  const fs::path start = dir_.path() / "start", app = dir_.path() / "app";
  fs::create_directory(start);
  fs::create_directory(app);
  fs::copy_file(BinaryDirectory() / "record_args.exe", app / "run.exe");
  const std::string appText = app.string();
  if (c.config) std::ofstream(start / "launcher.cfg", std::ios::binary) << Expand(*c.config, appText);
  if (c.config_is_directory) fs::create_directory(start / "launcher.cfg");

  EXPECT_EQ(RunLauncher(start, c.command_line), c.exit_code);

  const fs::path record = app / "record.txt";
  if (c.exit_code == 0) {
    std::string expected;
    for (const std::string& line : c.started) expected += Expand(line, appText) + "\n";
    EXPECT_EQ(WaitForRecord(record), expected);
  } else {
    EXPECT_FALSE(fs::exists(record)) << "nothing may start after a failure";
  }
}

INSTANTIATE_TEST_SUITE_P(Config, WindowsLauncherTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
