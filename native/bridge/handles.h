// handles.h — how native objects travel to Java and back.
//
// A native object reaches Java as a long holding its full address (pointer-sized here; a
// null handle is 0). There is no table of live objects: Java must not pass a handle again
// after the object was deleted.
#pragma once

#include <jni.h>
#include <windows.h>

template <typename T>
inline T* HandleTo(jlong handle) {
  return reinterpret_cast<T*>(static_cast<INT_PTR>(handle));
}

inline jlong ToHandle(const void* object) { return static_cast<jlong>(reinterpret_cast<INT_PTR>(object)); }
