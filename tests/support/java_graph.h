// java_graph.h — a DSFiltergraph Java object driven from a test, the way Java drives it.
#pragma once

#include <jni.h>

#include <string>

namespace zel_test {

class JavaGraph {
 public:
  // Runs `new DSFiltergraph(kind)` (which calls initInstance).
  explicit JavaGraph(int kind);
  ~JavaGraph();  // disposes the native object if the test did not
  JavaGraph(const JavaGraph&) = delete;
  JavaGraph& operator=(const JavaGraph&) = delete;

  jobject object() const { return object_; }
  jlong handle() const;
  bool initialize(int flags);
  bool addToRot();
  int lastErrorCode();
  jlong nativeDevicePointer(int which);
  bool release();
  void dispose();

 private:
  bool callBoolean(const char* method, const char* sig, ...);
  jobject object_ = nullptr;
};

}  // namespace zel_test
