// message_box.cpp — MessageBoxA/W: a message box is one line on standard error and is
// answered with its default button (the line format is in <winuser.h>).
//
// Threads: any. Each box is formatted in full first and written under write_lock, so lines
// of boxes shown by several threads at once stay whole.
#include <windows.h>
#include <zel_text.h>

#include <cstdio>
#include <mutex>
#include <new>
#include <string>

namespace {

std::mutex write_lock;  // guards the write of one line to stderr

// The buttons of each MB_TYPEMASK set, in the order in which MB_DEFBUTTONn counts them.
struct ButtonSet {
  int ids[3];
  int count;
};
constexpr ButtonSet kButtonSets[] = {
    {{IDOK}, 1},                            // MB_OK
    {{IDOK, IDCANCEL}, 2},                  // MB_OKCANCEL
    {{IDABORT, IDRETRY, IDIGNORE}, 3},      // MB_ABORTRETRYIGNORE
    {{IDYES, IDNO, IDCANCEL}, 3},           // MB_YESNOCANCEL
    {{IDYES, IDNO}, 2},                     // MB_YESNO
    {{IDRETRY, IDCANCEL}, 2},               // MB_RETRYCANCEL
    {{IDCANCEL, IDTRYAGAIN, IDCONTINUE}, 3},  // MB_CANCELTRYCONTINUE
};

// The answer Enter would give, or 0 for a button set that does not exist.
int DefaultButton(UINT type) {
  const UINT set = type & MB_TYPEMASK;
  if (set >= sizeof kButtonSets / sizeof kButtonSets[0]) return 0;
  const ButtonSet& buttons = kButtonSets[set];
  const int count = buttons.count + ((type & MB_HELP) != 0 ? 1 : 0);  // Help comes last
  const int index = static_cast<int>((type & MB_DEFMASK) >> 8);
  if (index >= count) return buttons.ids[0];
  return index < buttons.count ? buttons.ids[index] : IDHELP;
}

// Appends text as one quoted field of the line, escaped so that the line stays one line.
void AppendField(const std::string& text, std::string* line) {
  static const char kHex[] = "0123456789abcdef";
  line->push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '\\': *line += "\\\\"; break;
      case '"': *line += "\\\""; break;
      case '\n': *line += "\\n"; break;
      case '\r': *line += "\\r"; break;
      case '\t': *line += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          *line += "\\x";
          line->push_back(kHex[c >> 4]);
          line->push_back(kHex[c & 0xF]);
        } else {
          line->push_back(static_cast<char>(c));
        }
    }
  }
  line->push_back('"');
}

int ShowBox(const std::string& text, const std::string& caption, UINT type) {
  const int answer = DefaultButton(type);
  if (answer == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string line = "MessageBox ";
  AppendField(caption, &line);
  line.push_back(' ');
  AppendField(text, &line);
  line.push_back('\n');
  std::lock_guard<std::mutex> hold(write_lock);
  fwrite(line.data(), 1, line.size(), stderr);
  fflush(stderr);
  return answer;
}

std::string ToUtf8(LPCWSTR text, const char* fallback) {
  return text != nullptr ? zel_platform::WideToUtf8(text, wcslen(text)) : std::string(fallback);
}

}  // namespace

EXTERN_C int WINAPI MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  try {
    return ShowBox(lpText != nullptr ? lpText : "", lpCaption != nullptr ? lpCaption : "Error", uType);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

EXTERN_C int WINAPI MessageBoxW(HWND, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  try {
    return ShowBox(ToUtf8(lpText, ""), ToUtf8(lpCaption, "Error"), uType);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}
