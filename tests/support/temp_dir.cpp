#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#ifdef _WIN32
#include <process.h>

#include <atomic>
#endif

namespace zel_test {

#ifdef _WIN32
// The Windows runtime has no mkdtemp: a name from the process id and a counter, taken by the
// first create_directory that makes it (another process's directory is never reused).
TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  path_ = base;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::filesystem::path candidate =
        base / ("zel-test-" + std::to_string(_getpid()) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      break;
    }
  }
}
#else
TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zel-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  path_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // Filesystem errors go to ec, because an exception escaping a destructor would terminate the
  // tests.
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zel_test
