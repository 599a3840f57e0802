// Frames per second that reach a Java byte[] through fillBuffer from a running graph, next to
// a baseline measured in the same run: the same bytes copied once with memcpy. The platform
// clock runs fast, so the graph delivers as fast as the copies allow rather than at 25 fps.
// Prints one line per size with both rates and their ratio. Not a test: it never fails.
#include <jni.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "control/clock.h"
#include "control/registry.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

double MemcpyFramesPerSecond(size_t frameBytes, double seconds) {
  std::vector<unsigned char> source(frameBytes, 0x5a);
  std::vector<unsigned char> target(frameBytes);
  long frames = 0;
  auto start = std::chrono::steady_clock::now();
  auto end = start + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    memcpy(target.data(), source.data(), frameBytes);
    source[static_cast<size_t>(frames) % frameBytes] ^= target[0];  // keeps the copy from being elided
    ++frames;
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return frames / elapsed;
}

}  // namespace

int main() {
  zel_test::TempDir dir;
  zel_control::SetRegistryDirectory((dir.path() / "registry").string());
  zel_control::SetClockScale(1000);
  struct Size {
    int width;
    int height;
    int frames;
  };
  for (Size size : {Size{640, 480, 200}, Size{1920, 1080, 60}}) {
    zel_test::VideoSpec video;
    video.width = size.width;
    video.height = size.height;
    video.frames = size.frames;
    zel_test::MediaFile file = zel_test::WriteUncompressedAvi(dir.path(), "bench.avi", video, false);
    // Frames that reach Java are those fillBuffer answers with a position; the first, at 0,
    // is not told apart from "no new frame", so the count is one short at most.
    if (!file.written) {
      printf("%dx%d: no fixture (%s)\n", size.width, size.height, file.error.c_str());
      continue;
    }
    JNIEnv* env = zel_test::Env();
    auto result = static_cast<jlongArray>(zel_test::CallStaticObject(
        "de/tavrino/zel/testing/FrameBench", "fetch", "(Ljava/lang/String;J)[J",
        zel_test::NewString(file.path.string()), jlong{20000}));
    jlong values[2] = {-1, 0};
    if (result != nullptr) env->GetLongArrayRegion(result, 0, 2, values);
    const size_t frameBytes = static_cast<size_t>(size.width) * size.height * 3;
    double baseline = MemcpyFramesPerSecond(frameBytes, 1.0);
    if (values[0] < 0 || values[1] <= 0) {
      printf("%dx%d RGB24: the graph did not play\n", size.width, size.height);
      continue;
    }
    double zel = values[0] / (values[1] / 1e9);
    printf("%dx%d RGB24: fillBuffer %.1f frames/s, memcpy baseline %.1f frames/s, ratio %.4f\n", size.width,
           size.height, zel, baseline, zel / baseline);
  }
  return 0;
}
