// Every native that takes a handle answers its fixed default to the null handle. The natives
// are found by reflection over zel.jar, so a native is covered the day it is declared.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "support/jvm.h"

namespace {

const std::string kPkg = "de.tavrino.zel.";

// The natives whose null-handle answer differs from the default of their result type, with
// the answers accepted ("type:value").
std::map<std::string, std::set<std::string>> Exceptions() {
  std::map<std::string, std::set<std::string>> m;
  m["DSMovie.nativeCancelExport"] = {"boolean:true"};
  // These answer the byte 0xFF: -1 where Java declares a byte, true where it declares a boolean.
  for (const char* n : {"DSBDAGraph.tuneToChannel", "sbe.StreamBufferBDASource.tuneToChannel",
                        "DSCapture.crossBarConnect", "DSFilter.nativeRenderPin", "DSDVCam.allocateCaptureFile",
                        "DSMovie.nativeGetChapters", "DSMovie.nativeGetMetaData"}) {
    m[n] = {"byte:-1", "boolean:true"};
  }
  for (const char* n : {"DSFiltergraph.getLastErrorCode", "DSFiltergraph.nativeGetTime",
                        "DSFiltergraph.nativeSetVolume", "DSFiltergraph.handleMovieTransport",
                        "DSFiltergraph.nativeConnectSink", "DSFiltergraph.getFormatInfo", "DSCapture.getRecordState",
                        "CaptureDeviceControls.getAudioInputs", "sink.WMNetSink.nativeGetClientCount"}) {
    m[n] = {"int:0"};
  }
  m["DSCapture.nativeShowDialog"] = {"int:-2"};
  m["DSFiltergraph.findFilterByName"] = {"long:0"};
  m["DSFiltergraph.nativeGetVolume"] = {"long:0"};
  return m;
}

// Natives whose first long is not a plain graph handle.
const std::set<std::string> kNotHandleNatives = {"DSFilterInfo.resolveFilter", "DSFiltergraph.doPaint"};

std::string DefaultFor(const std::string& type) {
  if (type == "boolean") return "boolean:false";
  if (type == "byte" || type == "short" || type == "int" || type == "long") return type + ":-1";
  if (type == "float") return "float:0.0";
  if (type == "double") return "double:0.0";
  if (type == "void") return "void:void";
  return type + ":null";
}

// "de.tavrino.zel.Class.method(sig)=type:value" -> {"Class.method", "type:value"}
std::pair<std::string, std::string> Parse(const std::string& line) {
  std::string name = line.substr(0, line.find('('));
  if (name.rfind(kPkg, 0) == 0) name = name.substr(kPkg.size());
  return {name, line.substr(line.find(")=") + 2)};
}

TEST(NullHandle, EveryNativeAnswersItsDefault) {
  jobject list = zel_test::CallStaticObject("de/tavrino/zel/testing/NativeProbe", "callAllWithNullHandle",
                                            "()Ljava/util/List;");
  std::vector<std::string> lines = zel_test::StringList(list);
  ASSERT_FALSE(lines.empty());
  const auto exceptions = Exceptions();
  std::set<std::string> seen;
  for (const std::string& line : lines) {
    auto [name, answer] = Parse(line);
    if (kNotHandleNatives.count(name) != 0) continue;
    seen.insert(name);
    auto it = exceptions.find(name);
    std::set<std::string> accepted =
        it != exceptions.end() ? it->second : std::set<std::string>{DefaultFor(answer.substr(0, answer.find(':')))};
    EXPECT_EQ(accepted.count(answer), 1u) << name << " answered " << answer << ", expected " << *accepted.begin();
  }
  // The probe really reached the natives of the graph core.
  for (const char* n : {"DSFiltergraph.releaseGraph", "DSFiltergraph.getLastErrorCode",
                        "DSFiltergraph.getNativeDevicePointer", "DSFiltergraph.initializeGraph"}) {
    EXPECT_EQ(seen.count(n), 1u) << n;
  }
}

// The JNI short name of a native: "Java_" + class and method with '.' as '_' and '_' as "_1".
std::string JniName(const std::string& qualified) {
  std::string out = "Java_";
  for (char c : qualified.substr(0, qualified.find('('))) {
    if (c == '.') {
      out += '_';
    } else if (c == '_') {
      out += "_1";
    } else {
      out += c;
    }
  }
  return out;
}

TEST(NullHandle, EveryDeclaredNativeIsExported) {
  // The VM binds a native only when it is first called; look every one up now.
  std::vector<std::string> natives = zel_test::StringList(
      zel_test::CallStaticObject("de/tavrino/zel/testing/NativeProbe", "allNatives", "()Ljava/util/List;"));
  ASSERT_FALSE(natives.empty());
  std::string lib = zel_test::LibDir() + "/libzel.so";
  void* h = dlopen(lib.c_str(), RTLD_NOW);
  ASSERT_NE(h, nullptr) << dlerror();
  for (const std::string& n : natives) {
    EXPECT_NE(dlsym(h, JniName(n).c_str()), nullptr) << n << " has no export " << JniName(n);
  }
  dlclose(h);
}

}  // namespace
