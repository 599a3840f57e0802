// files.cpp — file handles, the open-file sharing rules, and the path functions.
//
// A file handle owns a POSIX descriptor. Windows sharing is enforced among the opens of this
// process: every open file is registered by (device, inode) with its access and share mode, and
// a new open (or DeleteFile) that conflicts with one of them fails with ERROR_SHARING_VIOLATION.
// The table's mutex also makes "check, then open" one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <winbase.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "kernel/objects.h"
#include "kernel/paths.h"
#include "zel_text.h"

namespace zel_platform {

// Only the separators change: "dir\\a.txt" becomes "dir/a.txt", while a drive prefix such as "C:"
// stays in as ordinary characters. A null path becomes an empty string, which the callers below
// turn into an error of their own.
std::string NativePath(const char* path) {
  std::string out = path ? path : "";
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string NativePath(const wchar_t* path) {
  if (!path) return std::string();
  const std::string utf8 = WideToUtf8(path, std::wcslen(path));
  return NativePath(utf8.c_str());
}

// Takes the path only to split ENOENT, which POSIX uses both for a missing file and for a missing
// directory on the way to it. The other cases ignore it.
DWORD ErrorFromErrno(int error, const std::string& path) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT: {
      if (path.empty()) return ERROR_FILE_NOT_FOUND;
      std::filesystem::path parent = std::filesystem::path(path).parent_path();
      std::error_code ec;
      // A bare name such as "a.txt" has an empty parent, meaning the current directory, so just
      // the file is missing. For "/no/dir/a.txt" the parent is not a directory and the answer is
      // ERROR_PATH_NOT_FOUND. The error_code overload keeps is_directory from throwing; a failed
      // probe counts as "not a directory".
      if (parent.empty() || std::filesystem::is_directory(parent, ec)) return ERROR_FILE_NOT_FOUND;
      return ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBADF:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBUSY:
      return ERROR_SHARING_VIOLATION;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

namespace {

using FileKey = std::pair<dev_t, ino_t>;

// What one open was granted (read, write) and what it lets other opens do (share, the FILE_SHARE_
// bits). Conflicts looks at the read and write bits of share; FILE_SHARE_DELETE matters to
// DeleteFileImpl alone.
struct OpenFile {
  bool read;
  bool write;
  DWORD share;
};

// Never destroyed: a detached thread may still close a file while the process exits.
struct OpenFiles {
  // Held from the sharing check to the registration in CreateFileImpl, and from the check to the
  // unlink in DeleteFileImpl. It is not recursive and ~FileObject takes it, so the last reference
  // to a FileObject must not be dropped while holding it.
  std::mutex mutex;
  // Guarded by mutex: every open file handle's access and share mode.
  std::multimap<FileKey, const OpenFile*> entries;
};
// Created on first use; the language makes the initialization of a local static happen once even
// when threads race to it.
OpenFiles& TheOpenFiles() {
  static OpenFiles* files = new OpenFiles();
  return *files;
}

// The object behind a file handle. CreateFileImpl fills it in and registers the address of its
// mode; the destructor undoes both the registration and the open. Calls in progress hold a
// shared_ptr to it, so the descriptor stays valid until the last of them returns, even if the
// handle is closed meanwhile.
class FileObject : public KernelObject {
 public:
  FileObject() : KernelObject(ObjectType::kFile) {}
  ~FileObject() override {
    OpenFiles& files = TheOpenFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
    // Several opens of one file share a key, so the entry to remove is found by the address of
    // this object's mode, not by key alone.
    for (auto it = files.entries.lower_bound(key); it != files.entries.end() && it->first == key; ++it) {
      if (it->second == &mode) {
        files.entries.erase(it);
        // The erase has invalidated the iterator, so the loop must not advance it.
        break;
      }
    }
    // POSIX lets a name be removed while the file is open; the contents last until the final
    // descriptor on it is closed.
    if (deleteOnClose) unlink(path.c_str());
    close(fd);
  }
  // Synchronous I/O: a file handle is always signalled.
  bool IsSignalled(DWORD) const override { return true; }

  int fd = -1;
  FileKey key{};
  // Its address is in the open-file table for as long as this object lives, so the object must
  // stay where it was allocated.
  OpenFile mode{};
  std::string path;
  bool deleteOnClose = false;
};

// The test runs both ways: each side's access must be permitted by the other side's share mode. If
// a file is open for writing with FILE_SHARE_READ, a new reader that passes just FILE_SHARE_READ
// is refused, because it does not tolerate the existing writer; with FILE_SHARE_READ |
// FILE_SHARE_WRITE it gets in.
bool Conflicts(const OpenFile& a, const OpenFile& b) {
  return (a.read && !(b.share & FILE_SHARE_READ)) || (a.write && !(b.share & FILE_SHARE_WRITE)) ||
         (b.read && !(a.share & FILE_SHARE_READ)) || (b.write && !(a.share & FILE_SHARE_WRITE));
}

// With TheOpenFiles().mutex held.
bool SharingAllows(const FileKey& key, const OpenFile& wanted) {
  const auto& entries = TheOpenFiles().entries;
  // Walks the run of equal keys in the multimap. With no open of this file, lower_bound lands on a
  // different key or the end, and the answer is true.
  for (auto it = entries.lower_bound(key); it != entries.end() && it->first == key; ++it) {
    if (Conflicts(wanted, *it->second)) return false;
  }
  return true;
}

// Shared body of CreateFileA and CreateFileW. It validates the arguments, then under the table's
// mutex checks the existing file, opens it, registers the open and makes the handle. Of the flags,
// FILE_ATTRIBUTE_READONLY and FILE_FLAG_DELETE_ON_CLOSE have an effect here.
HANDLE CreateFileImpl(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Relies on the five dispositions being consecutive values, from CREATE_NEW (1) to
  // TRUNCATE_EXISTING (5).
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  OpenFile mode;
  mode.read = (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
  mode.write = (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
  mode.share = share;
  // Append access without general write access becomes O_APPEND, so each write lands at the end of
  // the file wherever the file pointer was set. GENERIC_WRITE or FILE_WRITE_DATA turns this off,
  // since such a caller may write anywhere.
  const bool appendOnly = (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
  if (disposition == TRUNCATE_EXISTING && !mode.write) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }

  // Held to the end of the function: an opener on another thread must not run its check between
  // this one's check and its registration.
  std::lock_guard<std::mutex> lock(TheOpenFiles().mutex);
  struct stat st;
  // stat follows symbolic links, so the key compared below is that of the target, the same inode
  // that fstat reports after the open.
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (exists && disposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  // Checked before open() so that a refused CREATE_ALWAYS does not empty the other opener's file.
  if (exists && !SharingAllows({st.st_dev, st.st_ino}, mode)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }

  int oflags = O_CLOEXEC;
  // Access that asks for neither reading nor writing still needs a POSIX mode and gets O_RDONLY;
  // ReadFile refuses such a handle all the same, because it tests mode.read.
  oflags |= mode.read && mode.write ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY;
  if (appendOnly) oflags |= O_APPEND;
  switch (disposition) {
    case CREATE_NEW:
      // O_EXCL covers a file that another process creates after the stat above: open then fails
      // with EEXIST, which maps to the same ERROR_FILE_EXISTS.
      oflags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      oflags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_ALWAYS:
      oflags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      oflags |= O_TRUNC;
      break;
    // OPEN_EXISTING adds no flag, so a missing file makes open fail with ENOENT.
    default:
      break;
  }
  // Used only if open creates the file, and reduced by the umask. 0444 leaves out the owner's
  // write bit, which FileAttributesImpl reports as FILE_ATTRIBUTE_READONLY.
  const mode_t perms = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  // Non-blocking for the open alone: a FIFO with no other end would hold it (and this lock)
  // forever; Windows has no such file, and answers at once for whatever it cannot open.
  const int fd = open(path.c_str(), oflags | O_NONBLOCK, perms);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  // Back to blocking mode, so that ReadFile and WriteFile do not fail with EAGAIN on something
  // like a FIFO.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat opened;
  // The earlier stat result cannot serve as the key: it is not filled in when the file was just
  // created.
  fstat(fd, &opened);

  auto file = std::make_shared<FileObject>();
  file->fd = fd;
  file->key = {opened.st_dev, opened.st_ino};
  file->mode = mode;
  file->path = path;
  file->deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  // The table keeps a raw pointer into the heap object. Moving the shared_ptr into InsertHandle
  // leaves that object in place, so the pointer stays good until the destructor removes it.
  TheOpenFiles().entries.emplace(file->key, &file->mode);
  HANDLE h = InsertHandle(std::move(file));
  // As on Windows: success on a file that was already there says so.
  SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                      : ERROR_SUCCESS);
  return h;
}

std::shared_ptr<FileObject> FileOf(HANDLE h) { return LookupAs<FileObject>(h, ObjectType::kFile); }

// Moves the descriptor's own offset and reports the new absolute position. Going past the end of
// the file is allowed.
bool Seek(const FileObject& file, int64_t distance, DWORD method, int64_t* position) {
  int whence;
  switch (method) {
    case FILE_BEGIN:
      whence = SEEK_SET;
      break;
    case FILE_CURRENT:
      whence = SEEK_CUR;
      break;
    case FILE_END:
      whence = SEEK_END;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
  }
  // The base is worked out first so that a target before the start gets ERROR_NEGATIVE_SEEK;
  // lseek's own EINVAL would come out as ERROR_INVALID_PARAMETER. From position 100, FILE_CURRENT
  // with -30 gives 70, and with -130 gives the error.
  const off_t base = whence == SEEK_SET ? 0 : lseek(file.fd, 0, whence);
  if (base < 0 || static_cast<int64_t>(base) + distance < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  const off_t result = lseek(file.fd, static_cast<off_t>(base + distance), SEEK_SET);
  if (result < 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  *position = result;
  return true;
}

// Asks fstat rather than seeking to the end, so the file pointer is not disturbed.
bool FileSize(const FileObject& file, int64_t* size) {
  struct stat st;
  if (fstat(file.fd, &st) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return false;
  }
  *size = st.st_size;
  return true;
}

// The "length, or the size needed" convention of GetTempPath, GetCurrentDirectory and friends:
// returns the length without the terminator when it fits, else the size needed with it.
template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& value, DWORD size, Char* buffer) {
  // Counts the terminator. For "/tmp/" needed is 6: a buffer of 6 is filled and 5 returned, while
  // a buffer of 5 is left untouched and 6 returned. A result below the buffer size therefore means
  // the copy was made.
  const DWORD needed = static_cast<DWORD>(value.size() + 1);
  if (!buffer || size < needed) return needed;
  std::memcpy(buffer, value.c_str(), needed * sizeof(Char));
  return needed - 1;
}

std::wstring Wide(const std::string& utf8) { return Utf8ToWideLenient(utf8.data(), utf8.size()); }

std::string TempDirectory() {
  const char* tmp = getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps dir non-empty for the back() call below.
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

// Empty when the directory cannot be determined, for example because it has been removed.
std::string CurrentDirectory() {
  std::error_code ec;
  std::string dir = std::filesystem::current_path(ec).string();
  return ec ? std::string() : dir;
}

// Absolute, with "." and ".." resolved lexically (as Windows does, without touching the disk).
std::string FullPath(const std::string& path) {
  // The path must not be empty, because back() is called on it below; both callers reject an empty
  // one first.
  std::filesystem::path p(path);
  if (p.is_relative()) p = std::filesystem::path(CurrentDirectory()) / p;
  // A final "." or ".." leaves a separator too: "/a/b/.." normalizes to "/a/". The input does not
  // end in one, so it is stripped and the result is "/a". The size test below protects the root
  // "/".
  std::string full = p.lexically_normal().string();
  // lexically_normal keeps a trailing separator that the input had; keep it only then.
  if (full.size() > 1 && full.back() == '/' && path.back() != '/') full.pop_back();
  return full;
}

// Offset of the last path component in `full` (npos when it ends with a separator).
size_t FilePartOffset(const std::string& full) {
  if (full.empty() || full.back() == '/') return std::string::npos;
  // In "/a/b.txt" the last slash is at 2, so the component starts at 3.
  const size_t slash = full.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Builds dir + up to three bytes of prefix + hexadecimal number + ".tmp". Returns the number used
// and 0 on failure.
UINT TempFileNameImpl(const std::string& dir, const std::string& prefix, UINT unique, std::string* out) {
  if (dir.empty()) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  const std::string base = dir.back() == '/' ? dir : dir + "/";
  const std::string shortPrefix = prefix.substr(0, 3);
  auto nameFor = [&](UINT n) {
    char hex[8];
    // The mask leaves at most four digits, which fit in the buffer with the terminator. Directory
    // "/tmp", prefix "zelx" and 0x1A2B give "/tmp/zel1A2B.tmp".
    std::snprintf(hex, sizeof hex, "%X", n & 0xFFFF);
    return base + shortPrefix + hex + ".tmp";
  };
  // A number chosen by the caller just produces the name: no file is created and no check is made
  // that the name is free.
  if (unique != 0) {
    *out = nameFor(unique);
    return unique & 0xFFFF;
  }
  // Look for a free number from a start that differs between processes and calls, and create
  // the file so that the name stays ours.
  static std::atomic<UINT> counter{static_cast<UINT>(getpid()) * 7919u};
  for (UINT attempt = 0; attempt < 0xFFFF; ++attempt) {
    UINT n = counter.fetch_add(1) & 0xFFFF;
    // Zero is the failure result, so it cannot be handed out as a number.
    if (n == 0) continue;
    const std::string name = nameFor(n);
    // O_EXCL makes "is it free" and "take it" one step, also against other processes using the
    // same directory.
    const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      *out = name;
      return n;
    }
    // A taken name is the one failure worth another number; a missing or unwritable directory
    // would fail the same way each time.
    if (errno != EEXIST) {
      SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno, name));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// Refuses while an open of this process lacks FILE_SHARE_DELETE. If the opens all permit it, the
// name goes at once and their descriptors keep working on the unlinked file.
BOOL DeleteFileImpl(const std::string& path) {
  std::lock_guard<std::mutex> lock(TheOpenFiles().mutex);
  struct stat st;
  // lstat, because unlink removes a symbolic link itself and not its target; the checks below are
  // about the same object.
  if (lstat(path.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno, path));
    return FALSE;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const FileKey key{st.st_dev, st.st_ino};
  const auto& entries = TheOpenFiles().entries;
  for (auto it = entries.lower_bound(key); it != entries.end() && it->first == key; ++it) {
    if (!(it->second->share & FILE_SHARE_DELETE)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
  }
  if (unlink(path.c_str()) != 0) {
    SetLastError(ErrorFromErrno(errno, path));
    return FALSE;
  }
  return TRUE;
}

// Reports one attribute: directory, read-only or normal. Links are followed, and read-only means
// that the owner's write bit is off, not that this process lacks access.
DWORD FileAttributesImpl(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(path.empty() ? ENOENT : errno, path));
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL CreateDirectoryImpl(const std::string& path) {
  if (mkdir(path.c_str(), 0777) != 0) {
    // Two codes differ from the general table: an existing name is ERROR_ALREADY_EXISTS here, not
    // ERROR_FILE_EXISTS, and ENOENT means that a parent is missing, since mkdir creates one level
    // only.
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, path));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryImpl(const std::string& path) {
  if (rmdir(path.c_str()) != 0) {
    // For directory calls ENOTDIR is reported as ERROR_DIRECTORY instead of the table's
    // ERROR_PATH_NOT_FOUND.
    SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno, path));
    return FALSE;
  }
  return TRUE;
}

// The current directory belongs to the whole process, so this changes how relative paths resolve
// on all threads.
BOOL SetCurrentDirectoryImpl(const std::string& path) {
  if (path.empty() || chdir(path.c_str()) != 0) {
    SetLastError(path.empty() ? ERROR_INVALID_PARAMETER : errno == ENOTDIR ? ERROR_DIRECTORY : ErrorFromErrno(errno, path));
    return FALSE;
  }
  return TRUE;
}

}  // namespace
}  // namespace zel_platform

using namespace zel_platform;

// The security attributes and the template handle are accepted and ignored.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  return CreateFileImpl(NativePath(lpFileName), dwDesiredAccess, dwShareMode, dwCreationDisposition,
                        dwFlagsAndAttributes);
}

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  return CreateFileImpl(NativePath(lpFileName), dwDesiredAccess, dwShareMode, dwCreationDisposition,
                        dwFlagsAndAttributes);
}

// Loops until the request is filled, the end is reached or an error occurs, since read may return
// less than asked. Overlapped requests are refused because the I/O is synchronous.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  std::shared_ptr<FileObject> file = FileOf(hFile);
  if (!file) return FALSE;
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!file->mode.read) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto* out = static_cast<char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    const ssize_t n = read(file->fd, out + done, nNumberOfBytesToRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Bytes read before the error are in the buffer and the file pointer has passed them, so the
      // count is reported along with the failure.
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
      SetLastError(ErrorFromErrno(errno));
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return TRUE;
}

// The mirror of ReadFile: partial writes are continued, and the count of bytes already written is
// reported even on failure.
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  std::shared_ptr<FileObject> file = FileOf(hFile);
  if (!file) return FALSE;
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!file->mode.write) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const auto* in = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    const ssize_t n = write(file->fd, in + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    // Unlike in ReadFile, 0 is a failure here: no progress was made, and trying again could loop
    // forever.
    if (n <= 0) {
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      SetLastError(n == 0 ? ERROR_DISK_FULL : ErrorFromErrno(errno));
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  std::shared_ptr<FileObject> file = FileOf(hFile);
  if (!file) return INVALID_SET_FILE_POINTER;
  // With a high part the distance is one signed 64-bit value; without, the low part is signed.
  const int64_t distance =
      lpDistanceToMoveHigh
          ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                 static_cast<uint32_t>(lDistanceToMove))
          : static_cast<int64_t>(lDistanceToMove);
  int64_t position;
  if (!Seek(*file, distance, dwMoveMethod, &position)) return INVALID_SET_FILE_POINTER;
  // Without a high part the result must fit in the low 32 bits and differ from 0xFFFFFFFF, the
  // failure value.
  if (!lpDistanceToMoveHigh && position > 0xFFFFFFFE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // Position 0x100000005 is returned as high part 1 and low part 5.
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
  // INVALID_SET_FILE_POINTER can be a valid low part; callers tell by the last error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position & 0xFFFFFFFF);
}

BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod) {
  std::shared_ptr<FileObject> file = FileOf(hFile);
  if (!file) return FALSE;
  int64_t position;
  if (!Seek(*file, liDistanceToMove.QuadPart, dwMoveMethod, &position)) return FALSE;
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  std::shared_ptr<FileObject> file = FileOf(hFile);
  int64_t size;
  if (!file || !FileSize(*file, &size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
  // A size whose low part is 0xFFFFFFFF looks like INVALID_FILE_SIZE; the cleared last error tells
  // the two apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFF);
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  std::shared_ptr<FileObject> file = FileOf(hFile);
  int64_t size;
  if (!file || !FileSize(*file, &size)) return FALSE;
  lpFileSize->QuadPart = size;
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  std::shared_ptr<FileObject> file = FileOf(hFile);
  if (!file) return FALSE;
  if (!file->mode.write) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // fdatasync writes the data and the metadata needed to read it back, such as a changed size, but
  // may leave out timestamps.
  if (fdatasync(file->fd) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  std::shared_ptr<FileObject> file = FileOf(hFile);
  if (!file) return FALSE;
  if (!file->mode.write) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The file pointer becomes the new size, in either direction: at position 10 in a 4-byte file
  // the file grows by 6 zero bytes. The pointer itself does not move.
  const off_t position = lseek(file->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->fd, position) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) { return DeleteFileImpl(NativePath(lpFileName)); }

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) { return DeleteFileImpl(NativePath(lpFileName)); }

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) { return FileAttributesImpl(NativePath(lpFileName)); }

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) { return FileAttributesImpl(NativePath(lpFileName)); }

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  return CreateDirectoryImpl(NativePath(lpPathName));
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  return CreateDirectoryImpl(NativePath(lpPathName));
}

BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) { return RemoveDirectoryImpl(NativePath(lpPathName)); }

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) { return RemoveDirectoryImpl(NativePath(lpPathName)); }

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  return CopyOut(TempDirectory(), nBufferLength, lpBuffer);
}

DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  return CopyOut(Wide(TempDirectory()), nBufferLength, lpBuffer);
}

// The caller's buffer has no size parameter and must hold MAX_PATH characters, so a name of up to
// MAX_PATH - 1 plus the terminator is accepted.
UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  if (!lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name;
  const UINT n = TempFileNameImpl(NativePath(lpPathName), lpPrefixString ? lpPrefixString : "", uUnique, &name);
  if (n == 0) return 0;
  if (name.size() >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
  return n;
}

UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
  if (!lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name;
  const std::string prefix = lpPrefixString ? WideToUtf8(lpPrefixString, std::wcslen(lpPrefixString)) : "";
  const UINT n = TempFileNameImpl(NativePath(lpPathName), prefix, uUnique, &name);
  if (n == 0) return 0;
  const std::wstring wide = Wide(name);
  // The limit is counted in wide characters after the conversion, as that is what the caller's
  // buffer holds.
  if (wide.size() >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  std::wmemcpy(lpTempFileName, wide.c_str(), wide.size() + 1);
  return n;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  return CopyOut(CurrentDirectory(), nBufferLength, lpBuffer);
}

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  return CopyOut(Wide(CurrentDirectory()), nBufferLength, lpBuffer);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) { return SetCurrentDirectoryImpl(NativePath(lpPathName)); }

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName) { return SetCurrentDirectoryImpl(NativePath(lpPathName)); }

DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  const std::string path = NativePath(lpFileName);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string full = FullPath(path);
  const DWORD result = CopyOut(full, nBufferLength, lpBuffer);
  // True when the path was copied; a short buffer returns the needed size, which is larger than
  // nBufferLength. For "/tmp/a", a buffer of 7 gives 6 and sets the file part, while a buffer of 6
  // gives 7 and leaves it alone.
  if (lpFilePart && result < nBufferLength) {
    const size_t part = FilePartOffset(full);
    *lpFilePart = part == std::string::npos ? nullptr : lpBuffer + part;
  }
  return result;
}

DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
  const std::string path = NativePath(lpFileName);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::wstring full = Wide(FullPath(path));
  const DWORD result = CopyOut(full, nBufferLength, lpBuffer);
  if (lpFilePart && result < nBufferLength) {
    // Searched again in the wide string because FilePartOffset counts UTF-8 bytes: in "/é/a" the
    // last component is at byte 4 but at wide character 3.
    const size_t slash = full.rfind(L'/');
    *lpFilePart = full.empty() || full.back() == L'/' ? nullptr : lpBuffer + (slash == std::wstring::npos ? 0 : slash + 1);
  }
  return result;
}
