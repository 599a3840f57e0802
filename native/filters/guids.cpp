// guids.cpp — defines the GUIDs of zel's own filters and interfaces. Their headers declare them
// with DEFINE_GUID; after <initguid.h> DEFINE_GUID defines, so this one file holds the values
// every other file refers to. The SDK's headers come first, so that only zel's own GUIDs are
// defined here (the SDK's live in its libraries).
#include "base/streams.h"

#include <initguid.h>

#include "filters/jsource/jsource.h"
#include "filters/remap/remap_sync.h"
#include "filters/wav/wav_muxer.h"
