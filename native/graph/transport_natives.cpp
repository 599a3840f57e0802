// The natives of DSFiltergraph that run and move a graph: start and stop, position, rate,
// frame rate, looping, the capture file, and the multiplexing transport command.
// A null handle answers the default of the result type and touches nothing.
#include <jni.h>
#include <windows.h>

#include "bridge/handles.h"
#include "bridge/java_monitor.h"
#include "bridge/jni_helpers.h"
#include "graph/filtergraph.h"

namespace {

// TransportCommand codes.
constexpr jint kTransportRate = 1;
constexpr jint kTransportStep = 4;
constexpr jint kTransportDvdChapter = 8;
constexpr jint kTransportDvdTitle = 16;
constexpr jint kTransportRecording = 64;
constexpr jint kTransportTimecodeSeek = 128;
constexpr jint kTransportSbeReferenceRecording = 256;
constexpr jint kTransportSbeSinkGraph = 512;

// The highest argument position a command reads, so that a short array is refused before any
// element is touched.
jsize ArgsNeeded(jint code) {
  switch (code) {
    case kTransportRate:
      return 1;
    case kTransportStep:
    case kTransportDvdChapter:
    case kTransportDvdTitle:
    case kTransportRecording:
      return 5;
    case kTransportTimecodeSeek:
      return 8;
    case kTransportSbeReferenceRecording:
    case kTransportSbeSinkGraph:
      return 2;
    default:
      return 0;
  }
}

jint Dispatch(CDSFiltergraph* graph, jint code, jint* args) {
  switch (code) {
    case kTransportRate:
      return graph->play(static_cast<float>(args[0] / 1000.0));
    case kTransportStep:
      graph->stepFrames(args[4]);
      return 0;
    case kTransportDvdChapter:
    case kTransportDvdTitle:
      return graph->kindOf() == kGraphDvd ? graph->dvdTransport(code, args) : 0;
    case kTransportRecording: {
      // A DV graph drives its tape first; a deck without a tape answers that and does no more.
      const jint tape = graph->dvTransport(args[4], args[0]);
      if (tape < 0) return tape;
      switch (args[4]) {
        case 7:
          graph->stopGraph();
          return tape;
        case 8:
        case 9:
          return graph->toggleRecording();
        default:
          return tape;
      }
    }
    case kTransportTimecodeSeek:
      // The seek's result is the tape's business: Java is told nothing.
      graph->seekToTimecode(args[4], args[5], args[6], args[7]);
      return 0;
    case kTransportSbeReferenceRecording:
    case kTransportSbeSinkGraph:
      return graph->streamBufferTransport(code, args);
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_startDS(JNIEnv*, jobject, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return -1;
  return graph->startGraph();
}

JNIEXPORT void JNICALL Java_de_tavrino_zel_DSFiltergraph_stopDS(JNIEnv*, jobject, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return;
  graph->stopGraph();
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_handleMovieTransport(JNIEnv* env, jobject, jlong handle,
                                                                              jintArray args, jint code) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return 0;
  // Runs before Dispatch so that the grabber is already in one-shot mode when stepFrames moves the
  // position. The next command with another code switches it off again.
  graph->setGrabberOneShot(code == kTransportStep);
  jsize needed = ArgsNeeded(code);
  // Null is tested first because GetArrayLength needs a real array.
  if (needed > 0 && (args == nullptr || env->GetArrayLength(args) < needed)) return -1;
  // Only codes that read no arguments get here with a null array.
  if (args == nullptr) return Dispatch(graph, code, nullptr);
  jint* elements = env->GetIntArrayElements(args, nullptr);
  if (elements == nullptr) return -1;
  jint result = -1;
  // A C++ exception must not unwind into the Java VM, and it would also skip the release of the
  // elements below.
  try {
    result = Dispatch(graph, code, elements);
  } catch (...) {
    result = -1;
  }
  // Mode 0 frees the buffer and copies it back if the VM handed out a copy; Dispatch changes no
  // element, so Java sees the same values.
  env->ReleaseIntArrayElements(args, elements, 0);
  return result;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_nativeGetTime(JNIEnv*, jobject, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return 0;
  return graph->getTime();
}

JNIEXPORT void JNICALL Java_de_tavrino_zel_DSFiltergraph_nativeSetTime(JNIEnv*, jobject, jlong handle, jint ms) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return;
  graph->setTime(ms);
}

JNIEXPORT jfloat JNICALL Java_de_tavrino_zel_DSFiltergraph_nativeGetRate(JNIEnv*, jobject, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return 0.0f;
  return graph->getRate();
}

JNIEXPORT jfloat JNICALL Java_de_tavrino_zel_DSFiltergraph_nativeGetFrameRate(JNIEnv*, jobject, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return 0.0f;
  return graph->getFrameRate();
}

JNIEXPORT jfloat JNICALL Java_de_tavrino_zel_DSFiltergraph_nativeGetEffectiveFrameRate(JNIEnv*, jobject,
                                                                                        jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return 0.0f;
  return graph->getEffectiveFrameRate();
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_nativeSetLooping(JNIEnv*, jobject, jlong handle,
                                                                          jboolean on) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  // setLooping reports nothing, so the result only tells whether there was a graph to set: -1
  // without one, else 0.
  if (graph == nullptr) return -1;
  graph->setLooping(on == JNI_TRUE);
  return 0;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_getMovieInfo(JNIEnv* env, jobject self, jlong handle,
                                                                      jlongArray info) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return -1;
  // Lives until the function returns, so its scope covers both the filling of the array and the
  // write-back.
  JavaMonitor monitor(env, self);
  if (info == nullptr) return 0;
  jsize length = env->GetArrayLength(info);
  jlong* elements = env->GetLongArrayElements(info, nullptr);
  if (elements == nullptr) return 0;
  // The length goes along because the bare element pointer does not show where the array ends.
  graph->getMovieInfo(elements, length);
  // Mode 0 is needed here: when the elements are a copy, this is the step that carries the filled
  // values into the Java array.
  env->ReleaseLongArrayElements(info, elements, 0);
  return 0;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFiltergraph_allocateCaptureFile(JNIEnv* env, jobject, jlong handle,
                                                                                 jstring path, jint size) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  // Zeroed first, so the buffer holds a terminated string even if the conversion writes nothing.
  WCHAR widePath[kJavaPathChars] = {};
  JStringToWide(env, path, widePath, kJavaPathChars);
  return graph->allocateCaptureFile(widePath, size) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFiltergraph_hasAudio(JNIEnv*, jobject, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  // Judged by filter names: true when the graph holds one of the audio filters hasAudio looks up,
  // such as "Audio Renderer" or "SndGrabber".
  return graph->hasAudio() ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
