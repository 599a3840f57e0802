// record_args.cpp — the program the launcher starts in the Windows build's launcher suite: it
// writes its working directory and then each argument (as the runtime split its command line),
// one per line, to record.txt beside itself. Written to a temporary name and renamed, so a
// reader sees the whole record or none.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  char module[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, module, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  std::string dir(module, n);
  dir.resize(dir.find_last_of('\\') + 1);
  char cwd[MAX_PATH];
  if (GetCurrentDirectoryA(MAX_PATH, cwd) == 0) return 1;

  const std::string partial = dir + "record.tmp";
  FILE* out = std::fopen(partial.c_str(), "wb");
  if (out == nullptr) return 1;
  std::fprintf(out, "%s\n", cwd);
  for (int i = 1; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  if (std::fclose(out) != 0) return 1;
  return MoveFileExA(partial.c_str(), (dir + "record.txt").c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
