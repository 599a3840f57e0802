#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
#ifdef ZEL_TEST_IN_MEMORY
  // Not a desktop suite: no X server and no sound server, whatever the environment offers
  // (unless the developer chose otherwise).
  setenv("ZEL_DISPLAY", "memory", 0);
  setenv("ZEL_AUDIO", "clock", 0);
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
