// media_kinds.h — what kind of media a path or URL names, judged from its text alone.
//
// The tests look for a substring anywhere in the text (song.mp3.avi is an MP3 file), in the
// spellings listed in media_kinds.cpp only: all lower case or all upper case, so .Mp3 matches
// nothing. They never open the file. Pure functions; any thread.
#pragma once

#include <windows.h>

bool IsWindowsMediaFile(const WCHAR* path);
bool IsMmsUrl(const WCHAR* path);
bool IsHttpUrl(const WCHAR* path);
bool IsAudioOnlyFile(const WCHAR* path);
bool IsOggFile(const WCHAR* path);
bool IsMp3File(const WCHAR* path);
bool IsMovFile(const WCHAR* path);
bool IsMp4File(const WCHAR* path);
bool IsMatroskaFile(const WCHAR* path);
bool IsAsxFile(const WCHAR* path);

// False only for exactly "none", the word Java passes for an element that is not wanted.
bool IsNotNone(const WCHAR* text);
