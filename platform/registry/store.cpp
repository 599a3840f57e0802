#include "registry/store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>

#include "registry/names.h"
#include "registry/store_files.h"

namespace fs = std::filesystem;

namespace zel_registry {
namespace {

// What the store keeps between calls. `mu` is taken shared by every read and alone by every
// write; it also guards the two settings below it.
struct StoreState {
  std::shared_mutex mu;
  std::optional<fs::path> directory;  // set by the control surface; else the environment
  bool readOnly[kRootCount] = {};
};

StoreState& State() {
  static StoreState state;
  return state;
}

std::atomic<uint64_t> tempCounter{0};

const char kKeyNameFile[] = ".key";
const char kValuePrefix[] = "v.";

fs::path DefaultDirectory() {
  const char* env = getenv("ZEL_REGISTRY_DIR");
  if (env != nullptr && *env != '\0') return fs::path(env);
  const char* home = getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* pw = getpwuid(getuid());
    home = pw != nullptr ? pw->pw_dir : "/tmp";
  }
  return fs::path(home) / ".zel" / "registry";
}

fs::path DirectoryLocked() {
  StoreState& s = State();
  return s.directory ? *s.directory : DefaultDirectory();
}

LONG FromErrno(int e, LONG fallback) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return fallback;
  }
}

std::string TempName(const char* kind) {
  return std::string(".") + kind + "-" + std::to_string(getpid()) + "-" + std::to_string(++tempCounter);
}

// A directory's entries reach the disk only when the directory itself is synced.
void SyncDirectory(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Writes the file beside its target, syncs it and renames it over the target: a reader sees
// the old or the new contents, and a crash before the rename leaves the old file untouched.
LONG WriteFileAtomically(const fs::path& target, const std::string& bytes) {
  const fs::path dir = target.parent_path();
  const fs::path temp = dir / TempName("tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return FromErrno(errno, ERROR_CANTWRITE);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return FromErrno(e, ERROR_CANTWRITE);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return FromErrno(e, ERROR_CANTWRITE);
  }
  SyncDirectory(dir);
  return ERROR_SUCCESS;
}

// Reads a whole file, refusing one larger than `limit` and anything that is no regular file.
// Opened without blocking: a FIFO left where a value was would otherwise hold the open (and
// the store's lock) until some writer came.
LONG ReadWholeFile(const fs::path& path, uint64_t limit, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FromErrno(errno, ERROR_CANTREAD);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return ERROR_REGISTRY_CORRUPT;
  }
  out->assign(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < out->size()) {
    ssize_t n = ::read(fd, out->data() + done, out->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  out->resize(done);
  return ERROR_SUCCESS;
}

fs::path ValueFile(const KeyLocation& key, const std::string& name) {
  return key.dir / (kValuePrefix + EncodeName(FoldName(name)));
}

bool StatDir(const fs::path& dir, struct stat* st) { return ::stat(dir.c_str(), st) == 0 && S_ISDIR(st->st_mode); }


// A key's id (16 hex digits in its key file) is new for every key created, so a handle tells
// a deleted key from a later one of the same name even when the file system hands the new
// directory the old inode.
std::string NewKeyId() {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ static_cast<uint64_t>(getpid());
  }();
  uint64_t v = seed ^ (static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull) ^
               (++counter << 1);
  char hex[17];
  for (int i = 15; i >= 0; --i, v >>= 4) hex[i] = "0123456789abcdef"[v & 0xF];
  hex[16] = '\0';
  return hex;
}

// The key's id and the name it was created with; without a name file (lost in a crash right
// after the directory was made) no id and the decoded directory name.
KeyFile ReadKeyFile(const fs::path& dir) {
  KeyFile k;
  std::string bytes;
  if (ReadWholeFile(dir / kKeyNameFile, kMaxKeyFile, &bytes) == ERROR_SUCCESS && ParseKeyFile(bytes, &k)) return k;
  k = KeyFile{};
  k.name = DecodeName(dir.filename().string());
  return k;
}

std::string KeyNameOf(const fs::path& dir) { return ReadKeyFile(dir).name; }

LONG CheckAliveLocked(const KeyLocation& key) {
  if (key.path.empty()) return ERROR_SUCCESS;  // a root always exists, even before its first write
  struct stat st {};
  if (!StatDir(key.dir, &st) || st.st_dev != key.device || st.st_ino != key.inode) return ERROR_KEY_DELETED;
  if (ReadKeyFile(key.dir).id != key.id) return ERROR_KEY_DELETED;
  return ERROR_SUCCESS;
}

// Walks names down from base; ERROR_FILE_NOT_FOUND at the first missing level.
LONG WalkLocked(const KeyLocation& base, const std::vector<std::string>& names, KeyLocation* out) {
  LONG err = CheckAliveLocked(base);
  if (err != ERROR_SUCCESS) return err;
  KeyLocation at = base;
  for (const std::string& n : names) {
    fs::path child = at.dir / EncodeName(FoldName(n));
    struct stat st {};
    if (!StatDir(child, &st)) return ERROR_FILE_NOT_FOUND;
    const KeyFile k = ReadKeyFile(child);
    at.dir = child;
    at.path.push_back(k.name);
    at.id = k.id;
    at.device = st.st_dev;
    at.inode = st.st_ino;
  }
  *out = at;
  return ERROR_SUCCESS;
}

// Makes the key directory `child` with its key file, atomically across processes: the
// directory is built complete under a dot name and renamed into place. When another creator
// got there first the rename fails (its directory is never empty), ours is removed and the
// caller opens theirs, so every creator ends up with the one id that won. *won tells whether
// it was ours.
LONG PlaceNewKeyDirectory(const fs::path& child, const std::string& name, bool* won) {
  *won = false;
  const fs::path parent = child.parent_path();
  const fs::path temp = parent / TempName("new");
  if (::mkdir(temp.c_str(), 0755) != 0) return FromErrno(errno, ERROR_CANTWRITE);
  std::error_code ec;
  LONG err = WriteFileAtomically(temp / kKeyNameFile, SerialiseKeyFile(KeyFile{NewKeyId(), name}));
  if (err != ERROR_SUCCESS) {
    fs::remove_all(temp, ec);
    return err;
  }
  if (::rename(temp.c_str(), child.c_str()) == 0) {
    *won = true;
    SyncDirectory(parent);
    return ERROR_SUCCESS;
  }
  const int e = errno;
  fs::remove_all(temp, ec);
  if (e == EEXIST || e == ENOTEMPTY) return ERROR_SUCCESS;  // another creator's key stands
  return FromErrno(e, ERROR_CANTWRITE);
}

bool IsValueFile(const fs::directory_entry& e) {
  const std::string n = e.path().filename().string();
  return n.compare(0, 2, kValuePrefix) == 0 && e.is_regular_file();
}

bool IsKeyDirectory(const fs::directory_entry& e) {
  const std::string n = e.path().filename().string();
  return !n.empty() && n[0] != '.' && e.is_directory();
}

LONG ListSubkeyDirsLocked(const KeyLocation& key, std::vector<fs::path>* dirs) {
  dirs->clear();
  std::error_code ec;
  fs::directory_iterator it(key.dir, ec);
  if (ec) {
    // A root that was never written to is an empty root.
    if (key.path.empty() && ec == std::errc::no_such_file_or_directory) return ERROR_SUCCESS;
    return FromErrno(ec.value(), ERROR_CANTREAD);
  }
  for (const auto& e : it) {
    if (IsKeyDirectory(e)) dirs->push_back(e.path());
  }
  return ERROR_SUCCESS;
}

// Makes sure the directory of a root exists before the first thing is written into it.
LONG EnsureRootDirectory(const KeyLocation& key) {
  if (!key.path.empty()) return ERROR_SUCCESS;
  std::error_code ec;
  fs::create_directories(key.dir, ec);
  return ec ? FromErrno(ec.value(), ERROR_CANTWRITE) : ERROR_SUCCESS;
}

bool FoldedLess(const std::string& a, const std::string& b) { return FoldName(a) < FoldName(b); }

}  // namespace

bool RootOfPredefined(HKEY key, Root* root) {
  for (int i = 0; i < kRootCount; ++i) {
    if (key == PredefinedOf(static_cast<Root>(i))) {
      *root = static_cast<Root>(i);
      return true;
    }
  }
  return false;
}

HKEY PredefinedOf(Root root) {
  switch (root) {
    case Root::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case Root::CurrentUser:
      return HKEY_CURRENT_USER;
    case Root::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case Root::Users:
      return HKEY_USERS;
    case Root::CurrentConfig:
      return HKEY_CURRENT_CONFIG;
  }
  return nullptr;
}

const char* RootName(Root root) {
  static const char* const kNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                                 "HKEY_USERS", "HKEY_CURRENT_CONFIG"};
  return kNames[static_cast<int>(root)];
}

LONG SplitSubkey(const char* text, std::vector<std::string>* names) {
  names->clear();
  if (text == nullptr || *text == '\0') return ERROR_SUCCESS;
  std::string all(text);
  if (all.back() == '\\') all.pop_back();  // "Software\" names the same key as "Software"
  size_t start = 0;
  while (true) {
    size_t end = all.find('\\', start);
    std::string name = NormaliseName(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (name.empty()) {
      names->clear();
      return ERROR_BAD_PATHNAME;
    }
    if (Utf16Length(name) > ZEL_REG_MAX_KEY_NAME) {
      names->clear();
      return ERROR_INVALID_PARAMETER;
    }
    names->push_back(std::move(name));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

fs::path Directory() {
  std::shared_lock<std::shared_mutex> lock(State().mu);
  return DirectoryLocked();
}

void SetDirectory(const fs::path& dir) {
  StoreState& s = State();
  std::unique_lock<std::shared_mutex> lock(s.mu);
  if (dir.empty()) {
    s.directory.reset();
  } else {
    s.directory = dir;
  }
  std::fill(std::begin(s.readOnly), std::end(s.readOnly), false);
}

void SetReadOnly(Root root, bool readOnly) {
  std::unique_lock<std::shared_mutex> lock(State().mu);
  State().readOnly[static_cast<int>(root)] = readOnly;
}

bool IsReadOnly(Root root) {
  std::shared_lock<std::shared_mutex> lock(State().mu);
  return State().readOnly[static_cast<int>(root)];
}

LONG LocateRoot(Root root, KeyLocation* out) {
  std::shared_lock<std::shared_mutex> lock(State().mu);
  *out = KeyLocation{};
  out->root = root;
  out->dir = DirectoryLocked() / RootName(root);
  return ERROR_SUCCESS;
}

LONG OpenKey(const KeyLocation& base, const std::vector<std::string>& names, KeyLocation* out) {
  std::shared_lock<std::shared_mutex> lock(State().mu);
  return WalkLocked(base, names, out);
}

LONG CreateKey(const KeyLocation& base, const std::vector<std::string>& names, KeyLocation* out, bool* created,
               bool checkAccess) {
  StoreState& s = State();
  std::unique_lock<std::shared_mutex> lock(s.mu);
  *created = false;
  LONG err = CheckAliveLocked(base);
  if (err != ERROR_SUCCESS) return err;
  KeyLocation at = base;
  for (const std::string& n : names) {
    fs::path child = at.dir / EncodeName(FoldName(n));
    struct stat st {};
    // What the caller is told is about the key it named: the last level.
    *created = false;
    if (!StatDir(child, &st)) {
      if (checkAccess && s.readOnly[static_cast<int>(base.root)]) return ERROR_ACCESS_DENIED;
      if ((err = EnsureRootDirectory(at)) != ERROR_SUCCESS) return err;
      if ((err = PlaceNewKeyDirectory(child, n, created)) != ERROR_SUCCESS) return err;
      if (!StatDir(child, &st)) return ERROR_CANTWRITE;
    }
    const KeyFile k = ReadKeyFile(child);
    at.dir = child;
    at.path.push_back(k.name);
    at.id = k.id;
    at.device = st.st_dev;
    at.inode = st.st_ino;
  }
  *out = at;
  return ERROR_SUCCESS;
}

LONG DeleteKey(const KeyLocation& base, const std::vector<std::string>& names, bool checkAccess) {
  StoreState& s = State();
  std::unique_lock<std::shared_mutex> lock(s.mu);
  KeyLocation target;
  LONG err = WalkLocked(base, names, &target);
  if (err != ERROR_SUCCESS) return err;
  if (target.path.empty()) return ERROR_ACCESS_DENIED;  // a root cannot be deleted
  if (checkAccess && s.readOnly[static_cast<int>(target.root)]) return ERROR_ACCESS_DENIED;
  std::vector<fs::path> children;
  if ((err = ListSubkeyDirsLocked(target, &children)) != ERROR_SUCCESS) return err;
  if (!children.empty()) return ERROR_ACCESS_DENIED;  // as the system answers for a key with subkeys
  // Renamed away first, so that the key disappears at once even if removing its files fails.
  const fs::path parent = target.dir.parent_path();
  const fs::path trash = parent / TempName("del");
  if (::rename(target.dir.c_str(), trash.c_str()) != 0) return FromErrno(errno, ERROR_CANTWRITE);
  SyncDirectory(parent);
  std::error_code ec;
  fs::remove_all(trash, ec);
  return ERROR_SUCCESS;
}

LONG CheckAlive(const KeyLocation& key) {
  std::shared_lock<std::shared_mutex> lock(State().mu);
  return CheckAliveLocked(key);
}

LONG QueryValue(const KeyLocation& key, const std::string& name, Value* out) {
  std::shared_lock<std::shared_mutex> lock(State().mu);
  LONG err = CheckAliveLocked(key);
  if (err != ERROR_SUCCESS) return err;
  std::string bytes;
  err = ReadWholeFile(ValueFile(key, name), kMaxValueFile, &bytes);
  if (err != ERROR_SUCCESS) return err;
  if (!ParseValue(bytes, out)) return ERROR_REGISTRY_CORRUPT;
  // Two names whose long encodings share a cut prefix and hash would meet here.
  if (FoldName(out->name) != FoldName(NormaliseName(name))) return ERROR_FILE_NOT_FOUND;
  return ERROR_SUCCESS;
}

LONG SetValue(const KeyLocation& key, const Value& value, bool checkAccess) {
  StoreState& s = State();
  std::unique_lock<std::shared_mutex> lock(s.mu);
  LONG err = CheckAliveLocked(key);
  if (err != ERROR_SUCCESS) return err;
  if (checkAccess && s.readOnly[static_cast<int>(key.root)]) return ERROR_ACCESS_DENIED;
  Value v = value;
  v.name = NormaliseName(value.name);
  if (Utf16Length(v.name) > ZEL_REG_MAX_VALUE_NAME) return ERROR_INVALID_PARAMETER;
  // Refused before anything is written: the reader would take a larger file for a damaged one.
  if (v.data.size() > kMaxValueData) return ERROR_NO_SYSTEM_RESOURCES;
  if ((err = EnsureRootDirectory(key)) != ERROR_SUCCESS) return err;
  return WriteFileAtomically(ValueFile(key, v.name), SerialiseValue(v));
}

LONG DeleteValue(const KeyLocation& key, const std::string& name, bool checkAccess) {
  StoreState& s = State();
  std::unique_lock<std::shared_mutex> lock(s.mu);
  LONG err = CheckAliveLocked(key);
  if (err != ERROR_SUCCESS) return err;
  if (checkAccess && s.readOnly[static_cast<int>(key.root)]) return ERROR_ACCESS_DENIED;
  const fs::path file = ValueFile(key, name);
  Value existing;
  std::string bytes;
  if (ReadWholeFile(file, kMaxValueFile, &bytes) != ERROR_SUCCESS || !ParseValue(bytes, &existing) ||
      FoldName(existing.name) != FoldName(NormaliseName(name))) {
    return ERROR_FILE_NOT_FOUND;
  }
  if (::unlink(file.c_str()) != 0) return FromErrno(errno, ERROR_CANTWRITE);
  SyncDirectory(key.dir);
  return ERROR_SUCCESS;
}

LONG ListSubkeys(const KeyLocation& key, std::vector<std::string>* names) {
  std::shared_lock<std::shared_mutex> lock(State().mu);
  names->clear();
  LONG err = CheckAliveLocked(key);
  if (err != ERROR_SUCCESS) return err;
  std::vector<fs::path> dirs;
  if ((err = ListSubkeyDirsLocked(key, &dirs)) != ERROR_SUCCESS) return err;
  for (const fs::path& d : dirs) names->push_back(KeyNameOf(d));
  std::sort(names->begin(), names->end(), FoldedLess);
  return ERROR_SUCCESS;
}

LONG ListValues(const KeyLocation& key, std::vector<Value>* values) {
  std::shared_lock<std::shared_mutex> lock(State().mu);
  values->clear();
  LONG err = CheckAliveLocked(key);
  if (err != ERROR_SUCCESS) return err;
  std::error_code ec;
  fs::directory_iterator it(key.dir, ec);
  if (ec) return (key.path.empty() && ec == std::errc::no_such_file_or_directory) ? ERROR_SUCCESS
                                                                                  : FromErrno(ec.value(), ERROR_CANTREAD);
  for (const auto& e : it) {
    if (!IsValueFile(e)) continue;
    std::string bytes;
    Value v;
    // A damaged value file is left out rather than making the whole key unreadable.
    if (ReadWholeFile(e.path(), kMaxValueFile, &bytes) == ERROR_SUCCESS && ParseValue(bytes, &v))
      values->push_back(std::move(v));
  }
  std::sort(values->begin(), values->end(), [](const Value& a, const Value& b) { return FoldedLess(a.name, b.name); });
  return ERROR_SUCCESS;
}

LONG LastWriteTime(const KeyLocation& key, uint64_t* filetime) {
  std::shared_lock<std::shared_mutex> lock(State().mu);
  *filetime = 0;
  LONG err = CheckAliveLocked(key);
  if (err != ERROR_SUCCESS) return err;
  struct stat st {};
  if (!StatDir(key.dir, &st)) return ERROR_SUCCESS;  // an unwritten root
  // FILETIME counts 100 ns steps from 1601-01-01; the Unix epoch is 11644473600 s later.
  const uint64_t seconds = static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ull;
  *filetime = seconds * 10000000ull + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
  return ERROR_SUCCESS;
}

}  // namespace zel_registry
