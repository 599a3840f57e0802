// Modules: HMODULEs are load base addresses that lead back to their files and exports.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Builds the string from the returned count instead of searching for a terminator, so a call that
// returns 0 gives an empty string and the uninitialised buffer is not read.
std::string FileNameOf(HMODULE m) {
  char path[PATH_MAX];
  const DWORD n = GetModuleFileNameA(m, path, sizeof path);
  return std::string(path, n);
}

TEST(KernelModules, LoadLibraryGivesTheBaseAddressOfTheLibrary) {
  HMODULE libc = LoadLibraryA("libc.so.6");
  ASSERT_NE(libc, nullptr);
  // The loader's own answer for the same library: where one of its symbols lives.
  void* dl = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(dl, nullptr);
  Dl_info info;
  ASSERT_NE(dladdr(dlsym(dl, "strlen"), &info), 0);
  // RTLD_NOLOAD adds a reference to a library that is already loaded, so this dlclose gives back
  // just that one. The LoadLibraryA reference stays, which the rest of the test relies on.
  dlclose(dl);
  EXPECT_EQ(static_cast<void*>(libc), info.dli_fbase);

  const std::string path = FileNameOf(libc);
  EXPECT_EQ(std::filesystem::path(path).filename(), "libc.so.6");
  EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
  EXPECT_TRUE(std::filesystem::exists(path)) << path;

  // GetProcAddress returns a generic function pointer, which has to be cast to the real strlen
  // signature before the call below is valid.
  auto* found = reinterpret_cast<size_t (*)(const char*)>(reinterpret_cast<void (*)()>(GetProcAddress(libc, "strlen")));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found("four"), 4u);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(libc, "_strlen@4")), reinterpret_cast<void*>(found))
      << "a stdcall-decorated name finds the plain export";
  EXPECT_EQ(GetProcAddress(libc, "no_such_function_here"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  EXPECT_EQ(GetModuleHandleA("libc.so.6"), libc);
  EXPECT_TRUE(FreeLibrary(libc));
  // GetModuleHandleA above added no reference, so the single LoadLibraryA is already used up here.
  EXPECT_FALSE(FreeLibrary(libc)) << "one FreeLibrary per LoadLibrary";
  EXPECT_EQ(LoadLibraryA("/no/such/library.so"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(KernelModules, PlatformLibraryAndMainProgram) {
  // The platform library, found from an address inside it.
  Dl_info info;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&GetModuleFileNameA), &info), 0);
  HMODULE platform = reinterpret_cast<HMODULE>(info.dli_fbase);
  EXPECT_EQ(std::filesystem::path(FileNameOf(platform)).filename(), "libplatform.so");
  EXPECT_EQ(GetModuleHandleA("libplatform.so"), platform);
  EXPECT_EQ(GetModuleHandleW(L"libplatform"), platform);
  EXPECT_NE(GetProcAddress(platform, "CreateFileW"), nullptr);
  // A dlsym lookup on a handle also searches the library's dependencies, where the C library's
  // strlen could turn up. GetProcAddress must not pass such a hit on.
  EXPECT_EQ(GetProcAddress(platform, "strlen"), nullptr) << "only the module's own exports";

  char exe[PATH_MAX];
  // readlink writes no terminator, so the strings below are built from its count n.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(FileNameOf(nullptr), std::string(exe, static_cast<size_t>(n)));
  EXPECT_EQ(FileNameOf(GetModuleHandleA(nullptr)), std::string(exe, static_cast<size_t>(n)));
  EXPECT_EQ(GetModuleHandleA("no-such-module.so"), nullptr);

  // A short buffer: truncated, terminated, nSize returned.
  char small[8];
  EXPECT_EQ(GetModuleFileNameA(platform, small, sizeof small), 8u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Eight bytes hold seven characters and the NUL. On truncation the returned 8 is therefore the
  // buffer size, not the string length.
  EXPECT_EQ(std::strlen(small), 7u);
  wchar_t wide[PATH_MAX];
  EXPECT_GT(GetModuleFileNameW(platform, wide, PATH_MAX), 0u);
}

}  // namespace
