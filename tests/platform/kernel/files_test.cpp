// File handles: create/write/read/seek/size, the creation dispositions and their errors,
// sharing, and the path functions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "support/temp_dir.h"

namespace {

// Runs the Win32 file calls on files in a real directory and checks what they return, the
// last-error code and, in places, the bytes as seen outside those calls. The tests share no files,
// since they start from a TempDir of their own. Two small helpers turn handle I/O into strings, so
// that a byte count, the data read or a failure text can be compared in a single EXPECT_EQ.
// GetLastError is read right after the call it belongs to, because a later call may replace the
// code. The last test moves the process-wide current directory and puts it back at its end.
std::string Write(HANDLE f, const std::string& text) {
  DWORD written = 0;
  if (!WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return "write failed";
  return std::to_string(written);
}

// Makes a single ReadFile call, so it returns at most max bytes from the current position and
// moves the position past them. The buffer is then cut to the count reported. End of file
// therefore gives "", which stays distinct from the text "read failed".
std::string ReadAll(HANDLE f, DWORD max = 256) {
  std::string buffer(max, '\0');
  DWORD read = 0;
  if (!ReadFile(f, buffer.data(), max, &read, nullptr)) return "read failed";
  buffer.resize(read);
  return buffer;
}

TEST(KernelFiles, WriteSeekReadAndSize) {
  zel_test::TempDir dir;
  const std::string path = (dir / "data.bin").string();
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Write(f, "hello world"), "11");

  // Starts non-zero, so the check for 0 proves that GetFileSize wrote the high half.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(f, &high), 11u);
  EXPECT_EQ(high, 0u);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(f, &size));
  EXPECT_EQ(size.QuadPart, 11);

  // Offset 6 skips "hello " and leaves five of the eleven bytes. Reading them moves the position
  // to 11, so the read after that starts at the end.
  EXPECT_EQ(SetFilePointer(f, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_EQ(ReadAll(f), "world") << "a read at the end returns what is left";
  EXPECT_EQ(ReadAll(f), "") << "end of file is success with 0 bytes";

  LARGE_INTEGER back, now;
  // Five back from the end at 11 gives position 6, which comes back through now.
  back.QuadPart = -5;
  ASSERT_TRUE(SetFilePointerEx(f, back, &now, FILE_END));
  EXPECT_EQ(now.QuadPart, 6);
  // From 6 this would land at -94. The return value alone is ambiguous, as 0xFFFFFFFF can also be
  // the low half of a valid position, so the error code is checked with it.
  EXPECT_EQ(SetFilePointer(f, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));

  EXPECT_EQ(SetFilePointer(f, 5, nullptr, FILE_BEGIN), 5u);
  // The file is cut at the current position, so the seek to 5 must come first. It drops " world".
  ASSERT_TRUE(SetEndOfFile(f));
  EXPECT_TRUE(FlushFileBuffers(f));
  EXPECT_EQ(GetFileSize(f, nullptr), 5u);
  ASSERT_TRUE(CloseHandle(f));
  EXPECT_EQ(zel_test::ReadFile(path), "hello");
}

// A FIFO handed over as a file name (a hostile path, or a file replaced while zel looks) must
// not hold CreateFile until some other process opens its other end.
TEST(KernelFiles, AFifoWithNoWriterOpensAtOnceAndReadsAsEmpty) {
  zel_test::TempDir dir;
  const std::string path = (dir / "pipe").string();
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // The open runs on a thread of its own, so one that blocks shows up as a timeout here and not as
  // a hung test.
  auto opening = std::async(std::launch::async, [&] {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  });
  // FAIL returns from the test, and the destructor of a future made by std::async waits for its
  // task. Without a writer to release the open, that wait would not end.
  if (opening.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::ofstream other_end(path);  // past the platform (whose lock the open holds): set it free
    FAIL() << "CreateFile waited for a writer";
  }
  HANDLE f = opening.get();
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(f, &size));
  EXPECT_EQ(size.QuadPart, 0);
  EXPECT_EQ(ReadAll(f), "");
  CloseHandle(f);
}

TEST(KernelFiles, DispositionsAndTheirErrors) {
  zel_test::TempDir dir;
  const std::string path = (dir / "log.txt").string();
  {
    // Made with the C library, so the starting contents do not depend on the calls under test. The
    // close flushes them before CreateFileA looks.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fputs("old contents", out);
    std::fclose(out);
  }

  // CREATE_ALWAYS empties an existing file and says it existed.
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(f, nullptr), 0u);
  EXPECT_EQ(ReadAll(f), "read failed") << "opened for writing only";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(f);

  // The rows differ in path and disposition; access and sharing are the same for them all.
  struct Case {
    const char* name;
    std::string path;
    DWORD disposition;
    DWORD error;
  };
  // A missing last component and a missing directory before it have different codes. The first two
  // rows use the same name, so an OPEN_EXISTING that created the file would make the
  // TRUNCATE_EXISTING row fail.
  const Case cases[] = {
      {"open a missing file", (dir / "missing.txt").string(), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"truncate a missing file", (dir / "missing.txt").string(), TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
      {"missing directory", (dir / "no-dir" / "x.txt").string(), CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {"create over an existing file", path, CREATE_NEW, ERROR_FILE_EXISTS},
      {"open a directory", dir.path().string(), OPEN_EXISTING, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    // Cleared for each row, since neighbouring rows can expect the same code and a stale one would
    // pass.
    SetLastError(0);
    HANDLE h = CreateFileA(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }

  // The last row of the loop left ERROR_ACCESS_DENIED behind, so the ERROR_SUCCESS expected below
  // has to be set by this call.
  HANDLE created = CreateFileA((dir / "new.txt").string().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "OPEN_ALWAYS made it";
  CloseHandle(created);
}

TEST(KernelFiles, SharingRules) {
  zel_test::TempDir dir;
  const std::string path = (dir / "shared.txt").string();
  HANDLE exclusive = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  Write(exclusive, "keep me");

  // The first handle shares nothing, so this open must be refused before the disposition takes
  // effect. Emptying first would lose the 7 bytes of "keep me" although the open fails.
  HANDLE second = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(GetFileSize(exclusive, nullptr), 7u) << "a refused CREATE_ALWAYS must not empty the file";
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(exclusive);

  // Readers that share reading coexist; a writer is refused while they hold it.
  HANDLE r1 = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE r2 = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(r1, INVALID_HANDLE_VALUE);
  EXPECT_NE(r2, INVALID_HANDLE_VALUE);
  // This handle would itself put up with readers. The refusal comes from r1 and r2, whose
  // FILE_SHARE_READ does not let anyone write.
  HANDLE w = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(w, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(r1);
  CloseHandle(r2);

  // The same call failed above while a handle without FILE_SHARE_DELETE was open; with the readers
  // closed it goes through.
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(KernelFiles, BackslashesAreSeparatorsAndWidePathsWork) {
  zel_test::TempDir dir;
  // A backslash is an ordinary character in a POSIX file name. Untranslated, it would become part
  // of one odd name, and the lookup of dir / "sub" below would find nothing.
  std::string windowsStyle = dir.path().string() + "\\sub";
  ASSERT_TRUE(CreateDirectoryA(windowsStyle.c_str(), nullptr));
  EXPECT_EQ(GetFileAttributesA((dir / "sub").string().c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(CreateDirectoryA(windowsStyle.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  const std::wstring widePath = std::wstring(dir.path().wstring()) + L"\\sub\\f\u00fcr.txt";
  HANDLE f = CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  Write(f, "x");
  CloseHandle(f);
  EXPECT_EQ(zel_test::ReadFile(dir / "sub" / "f\xc3\xbcr.txt"), "x") << "wide names are stored as UTF-8";
  EXPECT_EQ(GetFileAttributesW(widePath.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
}

TEST(KernelFiles, TempAndCurrentDirectoryAndFullPath) {
  zel_test::TempDir dir;
  char temp[MAX_PATH];
  const DWORD n = GetTempPathA(MAX_PATH, temp);
  ASSERT_GT(n, 0u);
  // On success the count leaves out the terminator, so n - 1 is the last character of the path.
  EXPECT_EQ(temp[n - 1], '/');
  EXPECT_EQ(GetTempPathA(1, temp), n + 1) << "too small: the size needed, terminator included";

  char name[MAX_PATH];
  // Win32 takes up to three characters of the prefix, so "zelx" counts as "zel".
  const UINT unique = GetTempFileNameA(dir.path().string().c_str(), "zelx", 0, name);
  ASSERT_NE(unique, 0u);
  const std::string made = name;
  EXPECT_EQ(made.rfind(dir.path().string() + "/zel", 0), 0u) << made;
  EXPECT_EQ(made.substr(made.size() - 4), ".tmp");
  EXPECT_EQ(GetFileAttributesA(name), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) << "uUnique 0 creates the file";
  // The first file still exists, so the same prefix must lead to another number.
  EXPECT_NE(GetTempFileNameA(dir.path().string().c_str(), "zel", 0, name), unique);

  char saved[4096];
  ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
  // The current directory is reported with symbolic links resolved, so the expected path must be
  // resolved too, or the comparison would fail where the temporary directory lies behind a link.
  const std::filesystem::path real = std::filesystem::canonical(dir.path());
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path().string().c_str()));
  wchar_t full[4096];
  wchar_t* part = nullptr;
  // "a" is cancelled by ".." as text; neither "a" nor "b" exists in the directory. part points
  // into full at the last component.
  const DWORD len = GetFullPathNameW(L"a\\..\\b\\c.txt", 4096, full, &part);
  EXPECT_EQ(std::wstring(full, len), real.wstring() + L"/b/c.txt");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(std::wstring(part), L"c.txt");
  char cwd[4096];
  GetCurrentDirectoryA(sizeof cwd, cwd);
  EXPECT_EQ(std::string(cwd), real.string());
  EXPECT_FALSE(SetCurrentDirectoryA((dir / "missing").string().c_str()));
  ASSERT_TRUE(SetCurrentDirectoryA(saved));
}

}  // namespace
