#include "output/java_arrays.h"

#include <algorithm>
#include <cstdint>

#include "graph/filtergraph.h"

ControlValues::ControlValues(JNIEnv* env, jintArray array) : env_(env), array_(array) {
  if (array_ == nullptr) return;
  length_ = std::min<jsize>(env_->GetArrayLength(array_), 5);
  if (length_ > 0) env_->GetIntArrayRegion(array_, 0, length_, reinterpret_cast<jint*>(values_));
}

ControlValues::~ControlValues() {
  if (array_ != nullptr && length_ > 0) env_->SetIntArrayRegion(array_, 0, length_, reinterpret_cast<jint*>(values_));
}

HRESULT SetOverlayFromJava(JNIEnv* env, CDSFiltergraph* graph, jbyteArray pixels, jintArray dims, int colourKey,
                           float alpha) {
  if (pixels == nullptr) return graph->setOverlayBitmap(true, nullptr, 0, nullptr, colourKey, alpha);
  if (dims == nullptr || env->GetArrayLength(dims) < 8) return E_INVALIDARG;
  jint d[8] = {};
  env->GetIntArrayRegion(dims, 0, 8, d);
  const jsize length = env->GetArrayLength(pixels);
  if (d[2] <= 0 || d[3] <= 0 ||
      static_cast<int64_t>(d[2]) * static_cast<int64_t>(d[3]) * 4 > static_cast<int64_t>(length)) {
    return E_INVALIDARG;
  }
  jint* dimElements = env->GetIntArrayElements(dims, nullptr);
  if (dimElements == nullptr) return E_OUTOFMEMORY;
  jbyte* pixelElements = env->GetByteArrayElements(pixels, nullptr);
  if (pixelElements == nullptr) {
    env->ReleaseIntArrayElements(dims, dimElements, JNI_ABORT);
    return E_OUTOFMEMORY;
  }
  // The sizes were checked on the copy read above; the elements are what Java holds now.
  dimElements[2] = d[2];
  dimElements[3] = d[3];
  const bool update = dimElements[0] == 0x10000;
  const HRESULT hr = graph->setOverlayBitmap(update, reinterpret_cast<BYTE*>(pixelElements),
                                             static_cast<size_t>(length), reinterpret_cast<const int*>(dimElements),
                                             colourKey, alpha);
  env->ReleaseByteArrayElements(pixels, pixelElements, 0);
  env->ReleaseIntArrayElements(dims, dimElements, 0);
  return hr;
}
