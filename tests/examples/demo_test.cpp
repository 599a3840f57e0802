// The README's demo as a smoke test: the launcher starts the example player, which plays its
// test film through zel and saves two frames as PNG files that must decode.
#include <gtest/gtest.h>
#include <jni.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/jvm.h"
#include "support/temp_dir.h"

namespace {

// Width and height of the PNG as Java's image reader decodes it; {-1, -1} when it does not.
std::pair<int, int> DecodedSize(const std::filesystem::path& png) {
  JNIEnv* env = zel_test::Env();
  jobject file = zel_test::NewObject("java/io/File", "(Ljava/lang/String;)V", zel_test::NewString(png.string()));
  jobject image = zel_test::CallStaticObject("javax/imageio/ImageIO", "read",
                                             "(Ljava/io/File;)Ljava/awt/image/BufferedImage;", file);
  if (image == nullptr) return {-1, -1};
  std::pair<int, int> size{zel_test::CallInt(image, "getWidth", "()I"), zel_test::CallInt(image, "getHeight", "()I")};
  env->DeleteLocalRef(image);
  env->DeleteLocalRef(file);
  return size;
}

TEST(Demo, LauncherStartsThePlayerWhichSavesTwoFrames) {
  zel_test::TempDir dir;
  const std::string lib = zel_test::LibDir();
  {
    std::ofstream cfg(dir / "launcher.cfg");
    cfg << dir.path().string() << "\n"
        << "java\n"
        << "-Djava.awt.headless=true \"-Djava.library.path=" << lib << "\" -cp \"" << lib << "/zel.jar:" << lib
        << "/zel-examples.jar\" de.tavrino.zel.examples.PlayDemo\n";
  }
  std::string command = "cd '" + dir.path().string() + "' && '" + LAUNCHER_BINARY + "' '' '" + dir.path().string() +
                        "' > launcher.out 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << zel_test::ReadFile(dir / "launcher.out");
  // The launcher hands the program over and returns; the player leaves its exit code behind.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(dir / "demo.exit") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "demo.exit"));
  EXPECT_EQ(zel_test::ReadFile(dir / "demo.exit"), "0");
  for (const char* name : {"first-frame.png", "late-frame.png"}) {
    EXPECT_EQ(DecodedSize(dir / name), std::make_pair(160, 120)) << name;
  }
}

}  // namespace
