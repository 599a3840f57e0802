// names.h — how registry names compare and how they become file names.
//
// Names are kept as UTF-8 that also holds unpaired surrogates (WTF-8, zel_text.h), so a name
// that came as UTF-16 comes back unit for unit. Registry names compare without regard to
// case. Here a name is folded once (every letter that has a simple upper-case partner mapped
// to it) and the folded text is what the store compares and what it derives file names
// from. The folding table is fixed in this file, not taken from the C library's locale, so
// that a store written on one machine is read alike on every other. Pure functions; safe on
// any thread.
#pragma once

#include <string>

namespace zel_registry {

// The name with every invalid sequence replaced by U+FFFD and a pair encoded half by half
// joined into one code point; unpaired surrogates stay.
std::string NormaliseName(const std::string& text);

// The case-folded form of a name (upper case: ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic and the full-width Latin letters).
std::string FoldName(const std::string& text);

// A file-name component for a folded name: [A-Z0-9_-] as they are, every other byte as %XX;
// a long result is cut and completed by a hash of the whole name, so it stays a valid file
// name. Never empty for a non-empty name, never begins with '.'.
std::string EncodeName(const std::string& folded);

// The reverse of EncodeName for names that were not cut (the fallback when a key's own name
// file is missing); a cut name decodes to its readable prefix.
std::string DecodeName(const std::string& encoded);

// The length in UTF-16 units: what the registry's name limits count.
size_t Utf16Length(const std::string& text);

}  // namespace zel_registry
