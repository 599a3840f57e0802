// asx_entries.h — the entries of an ASX playlist, read from its text: what the "XML Playlist"
// (xml_playlist.h) keeps of a playlist it is given.
//
// The text is outside input (a download): it is walked forward only, tag by tag, and what is
// kept is bounded (entries per playlist, characters per entry). Pure functions; any thread.
#pragma once

#include <dshow.h>

#include <string>
#include <vector>

namespace zel_platform {

// The most of a playlist that is read, and the most entries and characters per entry kept.
constexpr LONGLONG kMaxPlaylistBytes = 1 << 20;
constexpr size_t kMaxPlaylistEntries = 1024;
constexpr size_t kMaxHrefLength = 4096;

// The HREF values of the playlist's <REF> elements, in order, with XML's character entities
// resolved; comments are skipped. Tags, attribute names and entity names in any case. Never
// more than kMaxPlaylistEntries, none empty or longer than kMaxHrefLength.
std::vector<std::string> ParseAsxEntries(const std::string& text);

}  // namespace zel_platform
