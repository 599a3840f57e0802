// dshow.h — the media platform as zel includes it: the umbrella of the streaming interfaces,
// the automation interfaces, event codes, error codes, GUIDs and format blocks.
//
// Header only. Headers of other areas (DirectDraw, audio devices, DVD, ...) join through
// __has_include as their owners add them.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <strmif.h>
#include <amvideo.h>
#include <control.h>
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>
#if __has_include(<ddraw.h>)
#include <ddraw.h>
#endif
#if __has_include(<amaudio.h>)
#include <amaudio.h>
#endif
#if __has_include(<edevdefs.h>)
#include <edevdefs.h>
#endif
#if __has_include(<dvdevcod.h>)
#include <dvdevcod.h>
#endif
#if __has_include(<dvdif.h>)
#include <dvdif.h>
#endif
#if __has_include(<audevcod.h>)
#include <audevcod.h>
#endif
