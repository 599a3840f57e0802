/*
 * Ties a scratch directory to an object's lifetime and reads whole files into strings.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zel_test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zel-test-XXXXXX").string();
  // mkdtemp rewrites the X's in place, so tmpl must be writable.
  char* made = mkdtemp(tmpl.data());
  path_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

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
