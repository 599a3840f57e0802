// The store on disk: values outlive the process that wrote them, a crash leaves nothing
// half-written behind, concurrent writers lose nothing, and the directory setting.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "registry/store_files.h"
#include "registry_fixture.h"

namespace {

namespace fs = std::filesystem;

// Files the store left behind in a directory tree whose names begin with '.' other than
// the key-name files: temporary files of writes that never finished.
int Leftovers(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // The iterator yields directories as well as files, so an unfinished deletion's directory
    // counts as a leftover too. Filenames here are not empty, so name[0] is valid.
    const std::string name = e.path().filename().string();
    if (name[0] == '.' && name != ".key") ++n;
  }
  return n;
}

TEST_F(RegistryTest, ValuesWrittenByAnotherProcessAreReadBackFromDisk) {
  // The child inherits the directory that SetUp chose, so both processes work on the same store
  // files.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The writer ends without closing its key or flushing anything.
    HKEY key = nullptr;
    LONG err = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\tavrino\\zel\\StreamBuffer", 0, nullptr, 0,
                               KEY_ALL_ACCESS, nullptr, &key, nullptr);
    DWORD files = 6;
    if (err == ERROR_SUCCESS)
      err = RegSetValueExA(key, "BackingFileCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&files), 4);
    const char dir[] = "/var/tmp/sbe";
    // sizeof includes the terminator: 12 characters and a zero make 13 bytes, which is what Sz
    // builds for the comparison below.
    if (err == ERROR_SUCCESS)
      err = RegSetValueExA(key, "Directory", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir), sizeof dir);
    // _exit runs no destructors or exit handlers, so the child's copy of the fixture is not torn
    // down under the parent. The result travels in the exit code because a gtest failure recorded
    // in the child would not reach the parent.
    _exit(err == ERROR_SUCCESS ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only after a normal exit; a child killed by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  HKEY key = nullptr;
  // The path differs in case from the one written, and so does "directory" below, so this also
  // checks that key and value names are matched without regard to case.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\TAVRINO\\zel\\streambuffer", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(Get(key, "BackingFileCount", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  // The DWORD 6 comes back as its four bytes, lowest first.
  EXPECT_EQ(data, (std::vector<BYTE>{6, 0, 0, 0}));
  ASSERT_EQ(Get(key, "directory", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Sz("/var/tmp/sbe"));
  RegCloseKey(key);
  EXPECT_EQ(Leftovers(StoreDir()), 0);
}

TEST_F(RegistryTest, AnInterruptedWriteLeavesTheEarlierValue) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Crash");
  ASSERT_EQ(SetBytes(key, "kept", REG_SZ, Sz("before")), ERROR_SUCCESS);
  // What a writer that died mid-write leaves: its temporary file, cut short, and a trash
  // directory of a key deletion that never finished.
  fs::path keyDir;
  // The value's file is named "v." plus the name in capitals. Searching for it finds the key's
  // directory without the test having to know how key paths map to directories.
  for (const auto& e : fs::recursive_directory_iterator(StoreDir()))
    if (e.path().filename() == "v.KEPT") keyDir = e.path().parent_path();
  // With an empty keyDir the two paths below would be relative and land in the working directory.
  ASSERT_FALSE(keyDir.empty());
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the store is queried.
  std::ofstream(keyDir / ".tmp-99999-1", std::ios::binary) << "ZRV1\x01";
  fs::create_directory(keyDir / ".del-99999-2");

  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(Get(key, "kept", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Sz("before"));
  // Both counts start at 9 so that a query which succeeds without filling them in fails the
  // checks.
  DWORD subKeys = 9, values = 9;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // The ".del" directory must not count as a subkey, nor the ".tmp" file as a second value.
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 1u);
  // Rewriting replaces the value whole.
  ASSERT_EQ(SetBytes(key, "kept", REG_SZ, Sz("after")), ERROR_SUCCESS);
  ASSERT_EQ(Get(key, "kept", &type, &data), ERROR_SUCCESS);
  // The new data is 6 bytes and the earlier data 7, so a tail left from the old value would show
  // here.
  EXPECT_EQ(data, Sz("after"));
  RegCloseKey(key);
}

TEST_F(RegistryTest, ADamagedValueFileIsReportedNotMisread) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Damaged");
  ASSERT_EQ(SetBytes(key, "bad", REG_BINARY, std::vector<BYTE>(16, 7)), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(key, "good", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  fs::path file;
  for (const auto& e : fs::recursive_directory_iterator(StoreDir()))
    if (e.path().filename() == "v.BAD") file = e.path();
  ASSERT_FALSE(file.empty());
  fs::resize_file(file, fs::file_size(file) - 3);  // a data length that runs past the end

  DWORD type = 0;
  std::vector<BYTE> data;
  // Get returns the error of whichever of its two queries fails first, the one for the length or
  // the one for the data.
  EXPECT_EQ(Get(key, "bad", &type, &data), ERROR_REGISTRY_CORRUPT);
  // Listing the key leaves out the damaged value and still returns its intact neighbour.
  auto values = zel_control::RegistryValues(HKEY_CURRENT_USER, "Software\\Damaged");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "good");
  RegCloseKey(key);
}

// What another hand may leave where the store's files belong: each is answered at once, as a
// damaged value, and never blocks the store.
TEST_F(RegistryTest, HostileFilesInTheStoreAreAnsweredAtOnce) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Hostile");
  ASSERT_EQ(SetBytes(key, "anchor", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  fs::path keyDir;
  for (const auto& e : fs::recursive_directory_iterator(StoreDir()))
    if (e.path().filename() == "v.ANCHOR") keyDir = e.path().parent_path();
  ASSERT_FALSE(keyDir.empty());
  struct Case {
    const char* what;
    const char* file;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"a FIFO without a writer", "v.FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"a directory", "v.DIR", [](const fs::path& p) { fs::create_directory(p); }},
      {"a file past the size cap", "v.HUGE",
       [](const fs::path& p) {
         std::ofstream(p, std::ios::binary) << "ZRV1";
         fs::resize_file(p, zel_registry::kMaxValueFile + 1);  // sparse: nothing is written
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(keyDir / c.file);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(Get(key, c.file + 2, &type, &data), ERROR_REGISTRY_CORRUPT);
  }
  // The key's own name file as a FIFO: the key still opens, and lists what it holds.
  const fs::path keyFile = keyDir / ".key";
  fs::remove(keyFile);
  ASSERT_EQ(mkfifo(keyFile.c_str(), 0644), 0);
  EXPECT_EQ(zel_control::RegistrySubkeys(HKEY_CURRENT_USER, "Software"), std::vector<std::string>{"HOSTILE"});
  auto values = zel_control::RegistryValues(HKEY_CURRENT_USER, "Software\\Hostile");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "anchor");
  RegCloseKey(key);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kValues = 20;
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // All threads share the one key handle. They ignore the results of their writes, since a lost
    // write shows in the count and values checked after the join.
    threads.emplace_back([key, t] {
      for (int i = 0; i < kValues; ++i) {
        std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
        // i stays below 1000, so each pair gives its own number: thread 3, value 7 writes 3007.
        DWORD v = static_cast<DWORD>(t * 1000 + i);
        RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
        // Everybody also rewrites one shared value and creates one shared subkey.
        std::string shared = std::string(64, static_cast<char>('a' + t));
        // 65 is the 64 letters and the terminator.
        RegSetValueExA(key, "shared", 0, REG_SZ, reinterpret_cast<const BYTE*>(shared.c_str()), 65);
        HKEY sub = nullptr;
        if (RegCreateKeyExA(key, "Common", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) == ERROR_SUCCESS)
          RegCloseKey(sub);
      }
    });
  }
  for (auto& th : threads) th.join();

  auto values = zel_control::RegistryValues(HKEY_CURRENT_USER, "Software\\Threads");
  // 8 threads times 20 values, plus the shared one, make 161.
  ASSERT_EQ(values.size(), static_cast<size_t>(kThreads * kValues + 1));
  for (const auto& v : values) {
    if (v.name == "shared") {
      const std::string text = v.Text();
      ASSERT_EQ(text.size(), 64u);
      EXPECT_EQ(text, std::string(64, text[0]));  // one writer's value whole, never a mix
    } else {
      // For "t3_7", stoi reads "3_7" up to the underscore and gives 3; the part after the
      // underscore gives 7, so 3007 is expected.
      const int t = std::stoi(v.name.substr(1));
      const int i = std::stoi(v.name.substr(v.name.find('_') + 1));
      EXPECT_EQ(v.Dword(), static_cast<DWORD>(t * 1000 + i)) << v.name;
    }
  }
  // The 160 create calls for the same name must end in one subkey.
  EXPECT_EQ(zel_control::RegistrySubkeys(HKEY_CURRENT_USER, "Software\\Threads"), std::vector<std::string>{"Common"});
  EXPECT_EQ(Leftovers(StoreDir()), 0);
  RegCloseKey(key);
}

// Several processes create the same keys at once and each writes its own value into every
// one: a creator that lost the race must open the key that won, so no write answers
// ERROR_KEY_DELETED and every value is there afterwards, and each key was created once.
TEST_F(RegistryTest, ProcessesCreatingTheSameKeysShareOneKeyEach) {
  constexpr int kProcesses = 8;
  constexpr int kKeys = 500;
  struct Report {
    int created = 0;   // keys this process was told it created
    int failures = 0;  // calls that did not succeed
    LONG first = 0;    // the first failure's code
  };
  int start[2], reports[2];
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(reports), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) != 0) _exit(3);  // every process starts when the pipe closes
      Report r;
      auto check = [&r](LONG err) {
        if (err != ERROR_SUCCESS && r.failures++ == 0) r.first = err;
        return err == ERROR_SUCCESS;
      };
      for (int k = 0; k < kKeys; ++k) {
        const std::string path = "Software\\Race\\K" + std::to_string(k);
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (!check(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                   &disposition)))
          continue;
        if (disposition == REG_CREATED_NEW_KEY) ++r.created;
        const std::string name = "p" + std::to_string(p);
        const DWORD value = static_cast<DWORD>(p * 1000 + k);
        check(RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
        DWORD read = 0, size = 4;
        if (check(RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size)) &&
            read != value)
          check(ERROR_INVALID_DATA);
        RegCloseKey(key);
      }
      _exit(write(reports[1], &r, sizeof r) == sizeof r ? 0 : 4);
    }
    children.push_back(child);
  }
  close(start[0]);
  close(start[1]);
  close(reports[1]);
  int created = 0;
  for (int p = 0; p < kProcesses; ++p) {
    Report r;
    ASSERT_EQ(read(reports[0], &r, sizeof r), static_cast<ssize_t>(sizeof r));
    EXPECT_EQ(r.failures, 0) << "first failure " << r.first;
    created += r.created;
  }
  close(reports[0]);
  for (pid_t c : children) {
    int status = 0;
    ASSERT_EQ(waitpid(c, &status, 0), c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(created, kKeys);
  int lost = 0;
  for (int k = 0; k < kKeys; ++k) {
    const auto values = zel_control::RegistryValues(HKEY_CURRENT_USER, "Software\\Race\\K" + std::to_string(k));
    int right = 0;
    for (const auto& v : values) right += v.Dword() == static_cast<DWORD>(std::stoi(v.name.substr(1)) * 1000 + k);
    lost += kProcesses - right;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(zel_control::RegistrySubkeys(HKEY_CURRENT_USER, "Software\\Race").size(), static_cast<size_t>(kKeys));
  EXPECT_EQ(Leftovers(StoreDir()), 0);
}

TEST_F(RegistryTest, TheStoreDirectoryComesFromTheSettingThenTheEnvironmentThenHome) {
  const char* oldEnv = getenv("ZEL_REGISTRY_DIR");
  // The text is copied because setenv may invalidate the pointer getenv returned. Afterwards
  // oldEnv only tells whether the variable was set.
  const std::string savedEnv = oldEnv ? oldEnv : "";
  const char* oldHome = getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";

  setenv("ZEL_REGISTRY_DIR", (dir_ / "from-env").c_str(), 1);
  zel_control::SetRegistryDirectory("");
  EXPECT_EQ(zel_control::RegistryDirectory(), (dir_ / "from-env").string());
  EXPECT_TRUE(zel_control::SeedRegistryDword(HKEY_CURRENT_USER, "K", "v", 1));
  EXPECT_TRUE(fs::is_directory(dir_ / "from-env" / "HKEY_CURRENT_USER"));

  unsetenv("ZEL_REGISTRY_DIR");
  setenv("HOME", (dir_ / "home").c_str(), 1);
  // Nothing is set again in between, so this also shows that the environment is consulted on each
  // call, not remembered from the first.
  EXPECT_EQ(zel_control::RegistryDirectory(), (dir_ / "home" / ".zel" / "registry").string());

  // This needs no else branch: the variable was already removed above. HOME was overwritten, so it
  // has to be removed if it was not set before.
  if (oldEnv) setenv("ZEL_REGISTRY_DIR", savedEnv.c_str(), 1);
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
  else unsetenv("HOME");
}

}  // namespace
