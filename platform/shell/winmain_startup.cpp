// winmain_startup.cpp — the startup that a Windows GUI program gets from its runtime: main()
// calls the program's WinMain with the module handle, no previous instance, the command line
// without the program name, and SW_SHOWDEFAULT.
//
// The command line is written from argv by the shell's quoting rules (shell/command_line.h),
// so a program that hands it on to ShellExecute passes every argument on unchanged, blanks
// and quotes included. Linked into programs that define WinMain (target platform_winmain),
// never into libplatform.so. Runs once, on the main thread.
#include <windows.h>

#include <string>
#include <vector>

#include "shell/command_line.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::string command_line = zel_platform::JoinCommandLine(args);
  return WinMain(GetModuleHandleA(nullptr), nullptr, command_line.data(), SW_SHOWDEFAULT);
}
