// media_type_codes.h — the small integers that stand for media types in what Java sees.
//
// Java never sees a GUID: filter and device descriptions, encoder capabilities and the
// formats of a playing file carry a major-type code and a subtype code instead. Both mappings
// are fixed lists, part of the interface with Java; a GUID that is not in a list gives -1.
// Pure functions over constant tables; any thread.
#pragma once

#include <guiddef.h>

// 0 video, 1 audio, 2 stream, 3 interleaved, 4 line-21 data, 5 MIDI, 6 analog video,
// 7 analog audio; -1 for any other major type.
int MajorTypeCode(GUID majorType);

// The subtype's code (0 .. 267, with gaps); -1 for a subtype that is not in the list.
int SubtypeCode(GUID subtype);
