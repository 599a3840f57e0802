// shell_execute.cpp — ShellExecuteA/W: starts a program, or hands a document to the desktop's
// opener, without any command interpreter in between (the rules are in <shellapi.h>).
//
// A call resolves the file first (working directory, then PATH), then starts the program
// through a short-lived intermediate process: the intermediate posix_spawn()s the program and
// exits at once, so the program is re-parented away from the caller and never has to be
// reaped by it. posix_spawn returns only once the program's exec has succeeded or failed, and
// the intermediate passes that answer back through a pipe. No state; any thread.
#include <shellapi.h>
#include <zel_text.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "shell/command_line.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Any value above 32 tells the caller that the program was started.
constexpr INT_PTR kStarted = 42;
// "The operating system is out of memory or resources."
constexpr INT_PTR kNoResources = 0;
constexpr const char* kOpener = "xdg-open";

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A program is a regular file that we may execute; everything else that exists is a document.
bool IsProgram(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool IsOpenVerb(const char* verb) { return verb == nullptr || *verb == '\0' || strcasecmp(verb, "open") == 0; }

std::string InDirectory(const std::string& dir, const std::string& name) {
  return (fs::path(dir) / name).lexically_normal().string();
}

// The first executable of that name in PATH, or "" when there is none.
std::string SearchPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      const std::string candidate = InDirectory(dir, name);
      if (IsProgram(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

INT_PTR ResultFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return SE_ERR_FNF;
    case ENOTDIR:
    case ENAMETOOLONG:
      return SE_ERR_PNF;
    case ENOMEM:
    case EAGAIN:
    case E2BIG:
      return SE_ERR_OOM;
    case ENOEXEC:
    case ELIBBAD:
      return ERROR_BAD_FORMAT;
    case ETXTBSY:
      return SE_ERR_SHARE;
    default:  // EACCES, EPERM and any other refusal
      return SE_ERR_ACCESSDENIED;
  }
}

// What a file name stands for once it has been looked up.
struct Target {
  INT_PTR error = 0;     // a failure value when nothing usable was found, else 0
  std::string path;      // absolute path of the program, or of the document
  bool document = false;
};

Target Resolve(const std::string& file, const std::string& workdir) {
  Target t;
  if (file.empty()) {
    t.error = SE_ERR_FNF;
    return t;
  }
  const bool has_dir = file.find('/') != std::string::npos;
  const std::string local = file.front() == '/' ? fs::path(file).lexically_normal().string() : InDirectory(workdir, file);
  if (Exists(local)) {
    t.path = local;
    t.document = !IsProgram(local);
    return t;
  }
  if (has_dir) {
    t.error = IsDirectory(fs::path(local).parent_path().string()) ? SE_ERR_FNF : SE_ERR_PNF;
    return t;
  }
  t.path = SearchPath(file);
  if (t.path.empty()) t.error = SE_ERR_FNF;
  return t;
}

// Reads exactly one int from fd; false when the writer went away first.
bool ReadInt(int fd, int* value) {
  char* p = reinterpret_cast<char*>(value);
  size_t got = 0;
  while (got < sizeof(int)) {
    const ssize_t n = read(fd, p + got, sizeof(int) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Starts program in dir with args, detached from the caller (see the top of the file).
INT_PTR StartDetached(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  // Everything the intermediate needs is built before fork: after fork a process that had
  // other threads may only do what is async-signal-safe, and posix_spawn and _exit are all it
  // does.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return kNoResources;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return kNoResources;
  }
  // The program starts with default signal handling and nothing blocked, whatever the
  // calling thread had (the JVM blocks and handles signals of its own).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  int setup = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  if (setup == 0) setup = posix_spawnattr_setsigmask(&attr, &none);
  if (setup == 0) setup = posix_spawnattr_setsigdefault(&attr, &all);
  if (setup == 0) setup = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  INT_PTR result = kNoResources;
  int answer[2] = {-1, -1};
  if (setup == 0 && pipe2(answer, O_CLOEXEC) == 0) {
    const pid_t intermediate = fork();
    if (intermediate == 0) {
      close(answer[0]);
      pid_t pid;
      const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
      ssize_t ignored = write(answer[1], &rc, sizeof rc);
      (void)ignored;
      _exit(0);
    }
    close(answer[1]);
    if (intermediate > 0) {
      int rc = 0;
      result = ReadInt(answer[0], &rc) ? (rc == 0 ? kStarted : ResultFromErrno(rc)) : kNoResources;
      int status;
      while (waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
      }
    }
    close(answer[0]);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

INT_PTR Execute(const char* verb, const char* file, const char* parameters, const char* directory) {
  if (!IsOpenVerb(verb)) return SE_ERR_NOASSOC;

  std::error_code ec;
  const fs::path base = directory != nullptr && *directory != '\0' ? fs::path(directory) : fs::current_path(ec);
  if (ec) return SE_ERR_PNF;
  const std::string workdir = fs::absolute(base, ec).lexically_normal().string();
  if (ec || !IsDirectory(workdir)) return SE_ERR_PNF;

  const std::string name = file != nullptr ? file : "";
  const Target target = Resolve(name, workdir);
  if (target.error != 0) return target.error;

  if (target.document) {
    const std::string opener = SearchPath(kOpener);
    if (opener.empty()) return SE_ERR_NOASSOC;
    return StartDetached(opener, {kOpener, target.path}, workdir);
  }
  std::vector<std::string> args{name};
  for (std::string& a : zel_platform::SplitCommandLine(parameters != nullptr ? parameters : "")) {
    args.push_back(std::move(a));
  }
  return StartDetached(target.path, args, workdir);
}

HINSTANCE AsHinstance(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

// Converts a wide argument to UTF-8, keeping null as null.
const char* Narrow(LPCWSTR text, std::string* storage) {
  if (text == nullptr) return nullptr;
  *storage = zel_platform::WideToUtf8(text, wcslen(text));
  return storage->c_str();
}

}  // namespace

EXTERN_C HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                                        LPCSTR lpDirectory, INT) {
  try {
    return AsHinstance(Execute(lpOperation, lpFile, lpParameters, lpDirectory));
  } catch (const std::bad_alloc&) {
    return AsHinstance(SE_ERR_OOM);
  }
}

EXTERN_C HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                        LPCWSTR lpDirectory, INT nShowCmd) {
  try {
    std::string operation, file, parameters, directory;
    return ShellExecuteA(hwnd, Narrow(lpOperation, &operation), Narrow(lpFile, &file),
                         Narrow(lpParameters, &parameters), Narrow(lpDirectory, &directory), nShowCmd);
  } catch (const std::bad_alloc&) {
    return AsHinstance(SE_ERR_OOM);
  }
}
