// config_file.h — launcher.cfg as the launcher reads it: the text-mode rules of the Windows
// runtime, fgets' way of cutting lines (the file's three lines: launcher.cpp) and the
// parameters that the launcher's own command line is appended to.
//
// The file is outside input (anyone may write it): every line is bounded by its buffer, and
// nothing read is trusted beyond that. One thread: the launcher's.
#pragma once

#include <cstdio>
#include <cstring>

// The buffers the three lines are read into.
constexpr int kDirectoryBuffer = 10000;
constexpr int kFileBuffer = 1000;
constexpr int kParametersBuffer = 1000;

constexpr char kCtrlZ = 0x1A;  // ends a text file

// launcher.cfg read with the text-mode rules. The file is opened in binary and the rules are
// applied here, so they are the same wherever the launcher is built.
struct ConfigFile {
  FILE* file = nullptr;
  bool ended = false;  // Ctrl-Z or the real end was reached: nothing more is read

  // The next character as text mode delivers it, or EOF.
  int Get() {
    if (ended) return EOF;
    int c = fgetc(file);
    if (c == '\r') {
      const int next = fgetc(file);
      if (next == '\n') return '\n';  // CR LF arrives as LF
      if (next != EOF) ungetc(next, file);
      return '\r';  // a lone CR stays
    }
    if (c == kCtrlZ || c == EOF) {  // Ctrl-Z ends a text file
      ended = true;
      return EOF;
    }
    return c;
  }

  bool Failed() const { return ferror(file) != 0; }

  // One line into buffer as fgets reads it, then cut at its line feed. A line the file does
  // not have leaves the buffer empty.
  void ReadLine(char* buffer, int size) {
    int n = 0;
    while (n < size - 1) {
      const int c = Get();
      if (c == EOF) break;
      buffer[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    buffer[n] = '\0';
    if (char* lf = strchr(buffer, '\n')) *lf = '\0';
  }
};

// Appends one blank and the launcher's own command line to the parameters of line 3 (the
// blank also when the command line is empty). False, and the parameters untouched, when the
// whole would not fit in kParametersBuffer: refused, never cut.
inline bool AppendCommandLine(char (&parameters)[kParametersBuffer], const char* own) {
  if (strlen(parameters) + 1 + strlen(own) > kParametersBuffer - 1) return false;
  strcat(parameters, " ");
  strcat(parameters, own);
  return true;
}
