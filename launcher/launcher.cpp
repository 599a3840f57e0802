// launcher.cpp — the program that starts the application: it reads launcher.cfg from the
// directory it is started in, changes to the directory the file names, and asks the shell to
// open the configured program with the configured parameters followed by its own command line.
//
// launcher.cfg, three lines:
//   1  the working directory (read with a buffer of 10000: at most 9999 characters)
//   2  the program or document to open (buffer 1000: at most 999 characters)
//   3  the parameters (buffer 1000), to which one blank and the launcher's own command line
//      are appended; the whole parameter text may hold at most 999 characters
// The file is read with the text-mode rules of the Windows runtime (CR LF arrives as LF, a
// lone CR stays, Ctrl-Z ends the file) and then line by line as fgets reads it: up to and
// including the line feed or up to the limit of the line, whichever comes first, so the rest
// of a line longer than its limit is read as the next line. The first line feed is cut off;
// blanks and tabs stay. A line the file does not have reads as empty.
//
// Every failure ends in one message box and an exit code:
//   0  the application was started
//   1  launcher.cfg does not open (or cannot be read)
//   2  the directory of line 1 cannot be made current, the application does not start, or
//      the parameter text would not fit its 999 characters (refused, never cut)
//
// One thread; the file stays open until the process ends.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "config_file.h"

namespace {

constexpr int kExitStarted = 0;
constexpr int kExitNoConfiguration = 1;
constexpr int kExitNotStarted = 2;

int Fail(const char* text, const char* caption, int exit_code) {
  MessageBoxA(nullptr, text, caption, MB_OK);
  return exit_code;
}

int NoConfiguration() {
  return Fail("Could not find file launcher.cfg. Please\nreinstall the application.", "Error loading configuration file",
              kExitNoConfiguration);
}

int NotStarted() { return Fail("Could not start the application", "Please reinstall the application", kExitNotStarted); }

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
  ConfigFile config;
  config.file = fopen("launcher.cfg", "rb");
  if (config.file == nullptr) return NoConfiguration();

  static char directory[kDirectoryBuffer];
  config.ReadLine(directory, kDirectoryBuffer);
  if (config.Failed()) return NoConfiguration();  // opened, but not a file that reads (a directory)
  // An empty line 1 names no directory; it must not quietly mean "stay where we are".
  if (directory[0] == '\0' || !SetCurrentDirectoryA(directory)) {
    return Fail("Could not find the directory given in launcher.cfg\nPlease reinstall the application.",
                "Error changing directory", kExitNotStarted);
  }

  static char file[kFileBuffer];
  static char parameters[kParametersBuffer];
  config.ReadLine(file, kFileBuffer);
  config.ReadLine(parameters, kParametersBuffer);
  if (config.Failed()) return NoConfiguration();

  if (!AppendCommandLine(parameters, lpCmdLine != nullptr ? lpCmdLine : "")) return NotStarted();

  static char current[kDirectoryBuffer];
  const DWORD length = GetCurrentDirectoryA(kDirectoryBuffer, current);
  if (length == 0 || length >= kDirectoryBuffer) return NotStarted();

  HINSTANCE started = ShellExecuteA(nullptr, nullptr, file, parameters, current, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(started) > 32) return kExitStarted;
  return NotStarted();
}
