// command_line.h — the one set of rules by which a command-line text and a list of arguments
// turn into each other on this machine (the rules are written out in <shellapi.h>).
//
// ShellExecute splits its parameter text with SplitCommandLine; the program startup that
// hands WinMain its command line writes the program's arguments with JoinCommandLine. Using
// the same pair on both sides is what lets an argument holding blanks or quotes survive the
// trip through a command-line text unchanged. Header only, no state: safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zel_platform {

namespace command_line_detail {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// An argument is written bare when splitting gives it back as it is.
inline bool NeedsQuotes(std::string_view arg) {
  if (arg.empty()) return true;
  for (char c : arg) {
    if (IsBlank(c) || c == '"') return true;
  }
  return false;
}

}  // namespace command_line_detail

inline std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  bool in_argument = false;  // a quote alone starts an argument, so "" is one (empty)
  bool in_quotes = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_quotes && command_line_detail::IsBlank(c)) {
      if (in_argument) args.push_back(current);
      current.clear();
      in_argument = false;
      continue;
    }
    in_argument = true;
    if (c != '"') {
      current.push_back(c);
    } else if (in_quotes && i + 1 < text.size() && text[i + 1] == '"') {
      current.push_back('"');  // "" inside quotes is one literal quote
      ++i;
    } else {
      in_quotes = !in_quotes;
    }
  }
  if (in_argument) args.push_back(current);
  return args;
}

// The argument as SplitCommandLine reads it back: bare when that is safe, otherwise quoted
// whole with every quote inside doubled.
inline std::string QuoteArgument(std::string_view arg) {
  if (!command_line_detail::NeedsQuotes(arg)) return std::string(arg);
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The arguments joined by single blanks, each quoted as needed; "" for none.
inline std::string JoinCommandLine(const std::vector<std::string>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += QuoteArgument(args[i]);
  }
  return out;
}

}  // namespace zel_platform
