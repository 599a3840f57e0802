// Frames per second that reach Java through the public API, measured as a user runs it, next to
// baselines measured in the same run and the same process.
//
// The films are made here, before anything is measured: H.264 (libx264) and RGB24 AVI at 640x480
// and 1920x1080, moving pictures with each frame's number drawn in. Java plays each one with
// DSMovie (setup, start, play at a high rate, one thread spinning on fillBuffer) and reads the
// number of every frame it gets, so frames that never reached Java are counted as skipped.
//
// Baselines: libavformat and libavcodec decoding the same file with the same thread count, alone
// ("decode only") and with libswscale converting to BGR24 into a Java byte[] pinned as fillBuffer
// pins its array ("decode+BGR24"); and one System.arraycopy a frame. Then eight graphs playing at
// once in this process against one, and the same as eight processes (a Java VM each) against
// one; then rate 1, where nothing may be skipped; then cycles of set up, play, release, with
// release()'s time and malloc's in-use memory.
//
// Prints each figure and the ratios. Not a test: it never fails, and its figures mean most on an
// otherwise idle machine. Usage: bench_frame_delivery [films] [graphs] [rate1] [cycles[=N]]
// [only=TEXT] [packets] (no part named: all parts; only=TEXT keeps the films whose name holds
// TEXT; packets has the splitter read uncompressed AVI video through the demuxer's packets
// instead of straight into its samples, to compare the two in one build).
#include <jni.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/dshow.h"
#include "control/registry.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

// After the platform's headers: it defines LOCK_* names that one of them declares as constants.
#include <fcntl.h>

extern char** environ;

namespace {

constexpr float kHighRate = 1000.0f;
constexpr int kTries = 3;  // each figure is the best of this many runs
constexpr int kGraphs = 8;
constexpr int kCycles = 300;
const char kBench[] = "de/tavrino/zel/testing/FrameBench";

struct Film {
  std::string name;
  bool h264;
  int width, height, frames;
  zel_test::MediaFile file;
  double zel = 0, decodeOnly = 0, baseline = 0, arraycopy = 0;
  long skipped = 0, unreadable = 0;
  double releaseMs = 0;  // the longest release() right after streaming
};

zel_test::MediaFile Make(const std::filesystem::path& dir, const Film& f) {
  zel_test::VideoSpec v;
  v.width = f.width;
  v.height = f.height;
  v.frames = f.frames;
  v.moving = true;
  v.numbered = true;
  const std::string file = std::to_string(f.width) + "x" + std::to_string(f.height);
  if (f.h264) return zel_test::WriteCompressed(dir, file + ".mkv", "matroska", "libx264", "", v);
  return zel_test::WriteUncompressedAvi(dir, file + ".avi", v, false);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void KeepBuffer(void*, uint8_t*) {}

// libavformat + libavcodec (the decoder's thread count), and with `convert` libswscale into a
// pinned Java byte[] on as many threads as the platform's decoder gives its converter: frames per
// second from opening the file to its last frame. *wrong counts converted frames whose number was
// not the one expected.
double DecodeBaseline(const Film& f, int threads, bool convert, long* wrong) {
  *wrong = 0;
  JNIEnv* env = zel_test::Env();
  const int bytes = f.width * f.height * 3;
  jbyteArray target = env->NewByteArray(bytes);
  if (target == nullptr) return 0;
  const auto start = std::chrono::steady_clock::now();
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, f.file.path.c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(in, nullptr);
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  AVCodecContext* dec = stream >= 0 ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVFrame* out = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  SwsContext* sws = nullptr;
  long frames = 0;
  if (dec != nullptr && avcodec_parameters_to_context(dec, in->streams[stream]->codecpar) >= 0) {
    dec->thread_count = threads;
    dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(dec, codec, nullptr) >= 0) {
      auto toJava = [&]() {
        if (sws == nullptr) {
          sws = sws_alloc_context();
          av_opt_set_int(sws, "srcw", frame->width, 0);
          av_opt_set_int(sws, "srch", frame->height, 0);
          av_opt_set_int(sws, "src_format", frame->format, 0);
          av_opt_set_int(sws, "dstw", f.width, 0);
          av_opt_set_int(sws, "dsth", f.height, 0);
          av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGR24, 0);
          av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0);
          av_opt_set_int(sws, "threads", std::clamp(f.height / 128, 1, threads), 0);
          if (sws_init_context(sws, nullptr, nullptr) < 0) return false;
        }
        auto* pinned = static_cast<uint8_t*>(env->GetPrimitiveArrayCritical(target, nullptr));
        if (pinned == nullptr) return false;
        out->buf[0] = av_buffer_create(pinned, bytes, &KeepBuffer, nullptr, 0);
        out->data[0] = pinned;
        out->linesize[0] = f.width * 3;
        out->width = f.width;
        out->height = f.height;
        out->format = AV_PIX_FMT_BGR24;
        const bool ok = sws_scale_frame(sws, out, frame) >= 0;
        if (zel_test::FrameNumberOf(pinned, f.width, f.height, f.width * 3) != frames) ++*wrong;
        av_frame_unref(out);
        env->ReleasePrimitiveArrayCritical(target, pinned, 0);
        return ok;
      };
      auto drain = [&]() {
        while (avcodec_receive_frame(dec, frame) >= 0) {
          if (!convert || toJava()) ++frames;
          av_frame_unref(frame);
        }
      };
      while (av_read_frame(in, pkt) >= 0) {
        if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0) drain();
        av_packet_unref(pkt);
      }
      avcodec_send_packet(dec, nullptr);
      drain();
    }
  }
  const double elapsed = Seconds(start);
  sws_freeContext(sws);
  av_packet_free(&pkt);
  av_frame_free(&out);
  av_frame_free(&frame);
  avcodec_free_context(&dec);
  avformat_close_input(&in);
  env->DeleteLocalRef(target);
  return frames > 0 ? frames / elapsed : 0;
}

// FrameBench.play: {played, distinct, highest, unreadable, nanos, releaseNanos, first, last}.
std::vector<jlong> Play(const Film& f, float rate, jlong millis) {
  JNIEnv* env = zel_test::Env();
  auto result = static_cast<jlongArray>(zel_test::CallStaticObject(kBench, "play", "(Ljava/lang/String;FJI)[J",
                                                                   zel_test::NewString(f.file.path.string()), rate,
                                                                   millis, static_cast<jint>(f.frames)));
  std::vector<jlong> v(8, 0);
  if (result != nullptr) env->GetLongArrayRegion(result, 0, 8, v.data());
  return v;
}

// Frames per second of graphs playing at once: over the span from the earliest start to the
// latest last frame (staggered starts count), and each graph's own rate summed (only the time
// each one streamed counts). Zeros when any did not play.
struct ManyRates {
  double span = 0;
  double streaming = 0;
  long frames = 0;  // distinct frames that reached Java, all graphs together
};
ManyRates PlayMany(const Film& f, int graphs) {
  JNIEnv* env = zel_test::Env();
  auto result = static_cast<jlongArray>(zel_test::CallStaticObject(
      kBench, "playMany", "(Ljava/lang/String;IFJI)[J", zel_test::NewString(f.file.path.string()),
      static_cast<jint>(graphs), kHighRate, jlong{60000}, static_cast<jint>(f.frames)));
  jlong v[4] = {0, 0, 0, 0};
  if (result != nullptr) env->GetLongArrayRegion(result, 0, 4, v);
  if (v[0] != graphs || v[2] <= 0) return ManyRates{};
  return ManyRates{v[1] / (v[2] / 1e9), v[3] / 1000.0, static_cast<long>(v[1])};
}

// The same player in separate processes, each with its own Java VM: this program again with
// "player=FILE frames=N". Each one starts its VM and says "ready"; once all have, they are let
// go at once (a byte on their standard input) and each plays the film as one graph would, so
// the figure compares with PlayMany's but shares nothing but the machine.
ManyRates PlayProcesses(const Film& f, int count) {
  struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;  // its standard output
    int go = -1;          // its standard input
  };
  std::vector<Child> children(static_cast<size_t>(count));
  const std::string player = "player=" + f.file.path.string(), frames = "frames=" + std::to_string(f.frames);
  bool started = true;
  for (Child& c : children) {
    int in[2], out[2];
    // Close on exec: a player gets its own two ends only, not those of the players before it.
    if (pipe2(in, O_CLOEXEC) != 0) {
      started = false;
      break;
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      started = false;
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* args[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(player.c_str()),
                    const_cast<char*>(frames.c_str()), nullptr};
    const int rc = posix_spawn(&c.pid, "/proc/self/exe", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    c.go = in[1];
    c.out = fdopen(out[0], "r");
    if (rc != 0 || c.out == nullptr) {
      c.pid = -1;
      started = false;
      break;
    }
  }
  char line[256];
  for (Child& c : children) {
    if (c.out == nullptr || fgets(line, sizeof line, c.out) == nullptr || std::string(line) != "ready\n") {
      started = false;
    }
  }
  for (Child& c : children) {
    if (c.go >= 0 && started && write(c.go, "g", 1) != 1) started = false;
    if (c.go >= 0) close(c.go);
  }
  ManyRates rates;
  long long first = INT64_MAX, last = INT64_MIN;
  int played = 0;
  for (Child& c : children) {
    long long distinct = 0, from = 0, to = 0;
    if (started && c.out != nullptr && fgets(line, sizeof line, c.out) != nullptr &&
        sscanf(line, "%lld %lld %lld", &distinct, &from, &to) == 3 && to > from) {
      ++played;
      first = std::min(first, from);
      last = std::max(last, to);
      rates.streaming += distinct / ((to - from) / 1e9);
      rates.frames += static_cast<long>(distinct);
    }
    if (c.out != nullptr) fclose(c.out);
    if (c.pid > 0) waitpid(c.pid, nullptr, 0);
  }
  if (played != count || last <= first) return ManyRates{};
  rates.span = rates.frames / ((last - first) / 1e9);
  return rates;
}

// One player process (see PlayProcesses): "ready", then on the go byte "distinct first last".
int RunPlayer(const std::string& path, int frames) {
  zel_test::TempDir dir;
  zel_control::SetRegistryDirectory((dir.path() / "registry").string());
  zel_test::Env();
  printf("ready\n");
  fflush(stdout);
  char go = 0;
  if (read(0, &go, 1) != 1) return 1;
  Film f{"player", false, 0, 0, frames, {}};
  f.file.path = path;
  const std::vector<jlong> r = Play(f, kHighRate, 60000);
  printf("%lld %lld %lld\n", static_cast<long long>(r[0] != 0 ? r[1] : 0), static_cast<long long>(r[6]),
         static_cast<long long>(r[7]));
  fflush(stdout);
  return 0;
}

// "player=FILE": this process is one of PlayProcesses' players; "frames=N" the film's length.
bool PlayerArguments(int argc, char** argv, std::string* path, int* frames) {
  bool player = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("player=", 0) == 0) {
      *path = arg.substr(7);
      player = true;
    } else if (arg.rfind("frames=", 0) == 0) {
      *frames = std::atoi(arg.c_str() + 7);
    }
  }
  return player && *frames > 0;
}

size_t MallocInUse() { return mallinfo2().uordblks; }

// Which parts to run: all of them, or those named on the command line ("films", "graphs",
// "rate1", "cycles"); "cycles=N" sets the number of cycles.
bool Wanted(int argc, char** argv, const char* part) {
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("only=", 0) == 0 || arg == "packets") continue;
    named = true;
    if (arg == part || arg.rfind(std::string(part) + "=", 0) == 0) return true;
  }
  return !named;
}

// "only=TEXT": the films whose name holds TEXT ("1080", "AVI", "H.264 640"); all when not given.
std::string OnlyFilms(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("only=", 0) == 0) return arg.substr(5);
  }
  return "";
}

int CycleCount(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("cycles=", 0) == 0) return std::max(11, std::atoi(arg.c_str() + 7));
  }
  return kCycles;
}

}  // namespace

int main(int argc, char** argv) {
  std::string playerFile;
  int playerFrames = 0;
  if (PlayerArguments(argc, argv, &playerFile, &playerFrames)) return RunPlayer(playerFile, playerFrames);
  const bool runFilms = Wanted(argc, argv, "films"), runGraphs = Wanted(argc, argv, "graphs"),
             runRate1 = Wanted(argc, argv, "rate1"), runCycles = Wanted(argc, argv, "cycles");
  const int cycles = CycleCount(argc, argv);
  const bool packets = std::find(argv + 1, argv + argc, std::string("packets")) != argv + argc;
  zel_control::SetSplitterDirectFrameReads(!packets);
  zel_test::TempDir dir;
  zel_control::SetRegistryDirectory((dir.path() / "registry").string());
  const int threads = zel_control::DecoderThreadLimit();
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  printf("machine: %ld cores, load average %.1f (1 min); decoder threads %d; AVI frames read %s\n",
         sysconf(_SC_NPROCESSORS_ONLN), load[0], threads, packets ? "through packets" : "straight");
  printf("making the films (moving pictures, each frame's number drawn in) ...\n");
  fflush(stdout);

  std::vector<Film> films = {{"H.264 640x480", true, 640, 480, 750, {}},
                             {"H.264 1920x1080", true, 1920, 1080, 250, {}},
                             {"RGB24 AVI 640x480", false, 640, 480, 500, {}},
                             {"RGB24 AVI 1920x1080", false, 1920, 1080, 100, {}}};
  const std::string only = OnlyFilms(argc, argv);
  if (!only.empty()) {
    films.erase(std::remove_if(films.begin(), films.end(),
                               [&](const Film& f) { return f.name.find(only) == std::string::npos; }),
                films.end());
  }
  for (Film& f : films) {
    if (!runFilms && !runGraphs && !runRate1) break;
    f.file = Make(dir.path(), f);
    if (!f.file.written) printf("%s: no film (%s)\n", f.name.c_str(), f.file.error.c_str());
    f.frames = f.file.video.frames;
  }

  if (runFilms) {
    printf("\none graph at rate %.0f, best of %d (fps: frames that reached Java a second)\n", kHighRate, kTries);
    printf("%-21s %8s %8s %12s %6s %13s %6s %14s %6s\n", "film", "zel fps", "skipped", "decode only", "ratio",
           "decode+BGR24", "ratio", "arraycopy fps", "ratio");
    for (Film& f : films) {
      if (!f.file.written) continue;
      long wrong = 0;
      for (int t = 0; t < kTries; ++t) {
        const std::vector<jlong> r = Play(f, kHighRate, 60000);
        if (r[0] == 0 || r[4] <= 0) continue;
        const double fps = r[1] / (r[4] / 1e9);
        f.releaseMs = std::max(f.releaseMs, r[5] / 1e6);
        if (fps > f.zel) {
          f.zel = fps;
          f.skipped = static_cast<long>(f.frames - r[1]);
          f.unreadable = static_cast<long>(r[3]);
        }
        f.baseline = std::max(f.baseline, DecodeBaseline(f, threads, true, &wrong));
        long unused = 0;
        f.decodeOnly = std::max(f.decodeOnly, DecodeBaseline(f, threads, false, &unused));
      }
      f.arraycopy = zel_test::CallStaticDouble(kBench, "arraycopyFramesPerSecond", "(IJ)D",
                                               static_cast<jint>(f.width * f.height * 3), jlong{1000});
      auto ratio = [&](double base) { return base > 0 ? f.zel / base : 0.0; };
      printf("%-21s %8.0f %8ld %12.0f %6.2f %13.0f %6.2f %14.0f %6.3f", f.name.c_str(), f.zel, f.skipped, f.decodeOnly,
             ratio(f.decodeOnly), f.baseline, ratio(f.baseline), f.arraycopy, ratio(f.arraycopy));
      printf("  release() %.1f ms", f.releaseMs);
      if (f.unreadable > 0 || wrong > 0) {
        printf("  (%ld deliveries unreadable, %ld baseline frames misnumbered)", f.unreadable, wrong);
      }
      printf("\n");
      fflush(stdout);
    }
  }

  if (runGraphs) {
    printf("\n%d graphs at once against one, rate %.0f: in this process, then as %d processes of one graph "
           "each (a Java VM each)\n",
           kGraphs, kHighRate, kGraphs);
    // The frames that reached Java show a graph that stalled (half a second without a new frame
    // ends its run early), which also makes its own rate meaningless.
    auto report = [](const char* what, const ManyRates& one, const ManyRates& many, int frames) {
      printf("  %-10s one %7.0f fps, %d together %7.0f fps, ratio %.2f; own rates summed: one %7.0f, %d %7.0f, "
             "ratio %.2f; frames reached Java: %ld of %d, %ld of %d\n",
             what, one.span, kGraphs, many.span, one.span > 0 ? many.span / one.span : 0, one.streaming, kGraphs,
             many.streaming, one.streaming > 0 ? many.streaming / one.streaming : 0, one.frames, frames, many.frames,
             kGraphs * frames);
    };
    for (Film& f : films) {
      if (!f.file.written || f.height < 1080) continue;
      printf("%s\n", f.name.c_str());
      // Alternating, so that a change in the machine's load falls on both alike.
      for (int t = 0; t < 2; ++t) {
        const ManyRates one = PlayMany(f, 1);
        const ManyRates many = PlayMany(f, kGraphs);
        report("graphs", one, many, f.frames);
        fflush(stdout);
        const ManyRates oneProcess = PlayProcesses(f, 1);
        const ManyRates processes = PlayProcesses(f, kGraphs);
        report("processes", oneProcess, processes, f.frames);
        fflush(stdout);
      }
    }
  }

  if (runRate1) {
    printf("\nrate 1 (real time)\n");
    for (Film& f : films) {
      if (!f.file.written || !f.h264 || f.height < 1080) continue;
      const std::vector<jlong> r = Play(f, 1.0f, 4000);
      printf("%-21s %ld frames reached Java up to frame %ld: %ld skipped\n", f.name.c_str(), static_cast<long>(r[1]),
             static_cast<long>(r[2]), static_cast<long>(r[2] + 1 - r[1]));
    }
  }

  if (!runCycles) return 0;
  printf("\n%d cycles of set up, play, release (a 64x48 AVI)\n", cycles);
  zel_test::VideoSpec small;
  small.numbered = true;
  small.frames = 5;
  zel_test::MediaFile tiny = zel_test::WriteUncompressedAvi(dir.path(), "cycle.avi", small, false);
  std::vector<double> releaseMs;
  size_t atTen = 0, atHundred = 0, atEnd = 0;
  for (int i = 0; i < cycles && tiny.written; ++i) {
    const jlong ns =
        zel_test::CallStaticLong(kBench, "cycle", "(Ljava/lang/String;)J", zel_test::NewString(tiny.path.string()));
    if (ns >= 0) releaseMs.push_back(ns / 1e6);
    if (i == 9) atTen = MallocInUse();
    if (i == 99) atHundred = MallocInUse();
    if ((i + 1) % 100 == 0) printf("  after cycle %d: malloc in use %zu KB\n", i + 1, MallocInUse() / 1024);
    atEnd = MallocInUse();
  }
  if (!releaseMs.empty()) {
    std::sort(releaseMs.begin(), releaseMs.end());
    printf("release(): median %.2f ms, 95th percentile %.2f ms, max %.2f ms over %zu cycles\n",
           releaseMs[releaseMs.size() / 2], releaseMs[releaseMs.size() * 95 / 100], releaseMs.back(), releaseMs.size());
    printf("malloc in use: %.0f KB after cycle 10, %.0f KB after cycle %d: %+.0f KB\n", atTen / 1024.0, atEnd / 1024.0,
           cycles, (static_cast<double>(atEnd) - static_cast<double>(atTen)) / 1024.0);
    // The Java VM grows in steps of its own now and then; a leak shows as a steady slope.
    if (cycles > 100) {
      printf("  from cycle 100 on: %+.0f bytes a cycle\n",
             (static_cast<double>(atEnd) - static_cast<double>(atHundred)) / (cycles - 100));
    }
  } else {
    printf("the cycles did not play\n");
  }
  return 0;
}
