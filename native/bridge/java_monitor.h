// java_monitor.h — holds a Java object's monitor for the length of a native's work.
//
// The natives that serialise against each other (and against Java code synchronising on the
// same object) enter the monitor after their null-handle test and leave it on every way out.
#pragma once

#include <jni.h>

class JavaMonitor {
 public:
  JavaMonitor(JNIEnv* env, jobject object) : env_(env), object_(object) {
    entered_ = object_ != nullptr && env_->MonitorEnter(object_) == JNI_OK;
  }
  ~JavaMonitor() {
    if (entered_) env_->MonitorExit(object_);
  }
  JavaMonitor(const JavaMonitor&) = delete;
  JavaMonitor& operator=(const JavaMonitor&) = delete;

 private:
  JNIEnv* env_;
  jobject object_;
  bool entered_;
};
