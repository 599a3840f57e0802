// initguid.h — makes DEFINE_GUID define its GUID rather than declare it, in the one file of a
// module that includes this.
//
// Header only. DEFINE_GUID here (guiddef.h) always makes an inline constant, defined wherever
// it is seen, so including this changes nothing; it exists so that code written for the SDK,
// where the difference matters, builds unchanged.
#pragma once

#include <guiddef.h>
