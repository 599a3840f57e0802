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
// `lit` tells whether any pixel of it is not black (a frame saved before any came is black).
std::pair<int, int> DecodedSize(const std::filesystem::path& png, bool* lit = nullptr) {
  JNIEnv* env = zel_test::Env();
  jobject file = zel_test::NewObject("java/io/File", "(Ljava/lang/String;)V", zel_test::NewString(png.string()));
  jobject image = zel_test::CallStaticObject("javax/imageio/ImageIO", "read",
                                             "(Ljava/io/File;)Ljava/awt/image/BufferedImage;", file);
  if (image == nullptr) return {-1, -1};
  std::pair<int, int> size{zel_test::CallInt(image, "getWidth", "()I"), zel_test::CallInt(image, "getHeight", "()I")};
  if (lit != nullptr) {
    *lit = false;
    for (int y = 0; y < size.second && !*lit; y += 4) {
      for (int x = 0; x < size.first && !*lit; x += 4) {
        *lit = (zel_test::CallInt(image, "getRGB", "(II)I", x, y) & 0xFFFFFF) != 0;
      }
    }
  }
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
    bool lit = false;
    EXPECT_EQ(DecodedSize(dir / name, &lit), std::make_pair(160, 120)) << name;
    EXPECT_TRUE(lit) << name << " is black: saved before a frame had come";
  }
  // One late frame, saved once.
  const std::string said = zel_test::ReadFile(dir / "launcher.out");
  size_t saves = 0;
  for (size_t at = said.find("late-frame.png"); at != std::string::npos; at = said.find("late-frame.png", at + 1)) ++saves;
  EXPECT_LE(saves, 1u) << said;
}

}  // namespace
