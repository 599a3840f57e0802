// dmo.h — DirectX Media Objects as zel includes them: registration and enumeration (dmoreg.h).
//
// Header only. The media-object interfaces themselves (IMediaObject) and the wrapper that makes
// a DMO a filter (dmodshow.h) join here as the platform grows them.
#pragma once

#include <dmoreg.h>
#if __has_include(<mediaobj.h>)
#include <mediaobj.h>
#endif
