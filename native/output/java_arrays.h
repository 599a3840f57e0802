// java_arrays.h — the Java arrays of the painting and mixing natives, checked before any byte
// of them is read: the value array of the renderer controls and the overlay's pixels and dims.
//
// Used on the calling Java thread only, inside one native call.
#pragma once

#include <jni.h>
#include <windows.h>

class CDSFiltergraph;

// The elements of a renderer-control value array as five ints: missing elements (a short or
// null array) read 0, so no operation reads past what Java gave. The destructor copies the
// elements Java gave back into its array.
class ControlValues {
 public:
  ControlValues(JNIEnv* env, jintArray array);
  ~ControlValues();
  ControlValues(const ControlValues&) = delete;
  ControlValues& operator=(const ControlValues&) = delete;
  const int* values() const { return values_; }

 private:
  JNIEnv* env_;
  jintArray array_;
  jsize length_ = 0;
  int values_[5] = {};
};

// The overlay bitmap from Java: with pixels, dims must have at least 8 elements with positive
// dims[2] and dims[3], and pixels at least dims[2] x dims[3] x 4 bytes; then update is
// (dims[0] == 0x10000) and both arrays come back with the reordered pixels. Without pixels the
// overlay is removed (the graph's setOverlayBitmap with update and no pixels). E_INVALIDARG
// for arrays that do not fit, else the graph's answer.
HRESULT SetOverlayFromJava(JNIEnv* env, CDSFiltergraph* graph, jbyteArray pixels, jintArray dims, int colourKey,
                           float alpha);
