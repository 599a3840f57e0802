// control.h — the control surface: how a test or the demo sets up the platform's world and
// looks at what the platform saw. A plain C++ API in namespace zel_control; zel never calls
// it. Each area has its own header beside this one; this one includes them all.
#pragma once

#if __has_include("control/clock.h")
#include "control/clock.h"
#endif
#if __has_include("control/com.h")
#include "control/com.h"
#endif
#if __has_include("control/registry.h")
#include "control/registry.h"
#endif
#if __has_include("control/shell.h")
#include "control/shell.h"
#endif
#if __has_include("control/dshow.h")
#include "control/dshow.h"
#endif
#if __has_include("control/ui.h")
#include "control/ui.h"
#endif
#if __has_include("control/desktop.h")
#include "control/desktop.h"
#endif
#if __has_include("control/devices.h")
#include "control/devices.h"
#endif
#if __has_include("control/dvd.h")
#include "control/dvd.h"
#endif
#if __has_include("control/dv.h")
#include "control/dv.h"
#endif
