// dmo.h — DirectX Media Objects as zel includes them: registration and enumeration (dmoreg.h)
// and the media-object interfaces (mediaobj.h). The wrapper that makes a DMO a filter is
// dmodshow.h.
//
// Header only.
#pragma once

#include <dmoreg.h>
#include <mediaobj.h>
