// streams.h — the filter base classes in one include: COM objects, locks and threads, media
// types, filters and pins, samples and allocators, the transform, in-place, source and
// renderer bases, reference times. Filters write #include "base/streams.h".
//
// The classes keep the names, methods and call order that filter writers know; the account of
// each (ownership, threads, locks) is at the top of its header.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "base/combase.h"
#include "base/wxutil.h"
#include "base/mtype.h"
#include "base/reftime.h"
#include "base/amfilter.h"
#include "base/transfrm.h"
#include "base/transip.h"
#include "base/source.h"
#include "base/renbase.h"
