// libzel.so exports the JNI entry points and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/jvm.h"

namespace {

// Lists the library's dynamic symbols with nm and sorts each by name: the load hook, a native
// method under one of two prefixes, or a failure. The closing checks keep an empty listing from
// passing.
TEST(Exports, OnlyJniNamesAreVisible) {
  std::string cmd = "nm -D --defined-only " + zel_test::LibDir() + "/libzel.so";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[1024];
  int natives = 0;
  bool onLoad = false;
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    s.erase(s.find_last_not_of("\n") + 1);
    // The name follows the last blank, after the address and type columns.
    std::string name = s.substr(s.find_last_of(' ') + 1);
    if (name == "JNI_OnLoad") {
      onLoad = true;
    } else if (name.rfind("Java_de_tavrino_zel_", 0) == 0 || name.rfind("Java_de_tavrino_mirq_Registry_", 0) == 0) {
      ++natives;
    } else {
      ADD_FAILURE() << "unexpected export: " << s;
    }
  }
  EXPECT_EQ(pclose(p), 0);
  EXPECT_TRUE(onLoad);
  EXPECT_GT(natives, 5);
}

}  // namespace
