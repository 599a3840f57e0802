// message_box_test.cpp — a message box is one escaped line on standard error, answered with
// its default button.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// Checks the two things a caller can observe of a message box here: the button returned and the
// text on standard error. CaptureStderr wraps a single call in gtest's capture and returns what
// was written, while the lambda passed in stores the answer by reference.
template <typename Fn>
std::string CaptureStderr(Fn fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

TEST(MessageBoxTest, AnswersWithTheDefaultButton) {
  struct Row {
    UINT type;
    int expected;
  };
  const Row rows[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},  // no third button: the first
      {MB_RETRYCANCEL | MB_HELP | MB_DEFBUTTON3, IDHELP},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    int answer = 0;
    const std::string out = CaptureStderr([&] { answer = MessageBoxA(nullptr, "t", "c", row.type); });
    EXPECT_EQ(answer, row.expected);
    // The line puts the caption first, although the call takes the text "t" before the caption
    // "c".
    EXPECT_EQ(out, "MessageBox \"c\" \"t\"\n");
  }
}

TEST(MessageBoxTest, UnknownButtonSetFailsSilently) {
  // Starts at -1 so that the 0 expected below can come only from the call.
  int answer = -1;
  const std::string out = CaptureStderr([&] { answer = MessageBoxA(nullptr, "t", "c", 0x0F); });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(out, "");
}

TEST(MessageBoxTest, LineIsEscapedSoItStaysOneLine) {
  const std::string a = CaptureStderr(
      [] { MessageBoxA(nullptr, "two\nlines\r\tq\"b\\s\x01 \xc3\xa4", "Cap \"tion\"", MB_OK); });
  // Control characters without a short escape come out in hex, as \x01, while the UTF-8 bytes of
  // the last letter pass unchanged.
  EXPECT_EQ(a, "MessageBox \"Cap \\\"tion\\\"\" \"two\\nlines\\r\\tq\\\"b\\\\s\\x01 \xc3\xa4\"\n");
  // A null caption is printed as "Error".
  const std::string w = CaptureStderr([] { MessageBoxW(nullptr, L"gr\u00fc\u00dfe\n", nullptr, MB_OK); });
  EXPECT_EQ(w, "MessageBox \"Error\" \"gr\xc3\xbc\xc3\x9f" "e\\n\"\n");
}

}  // namespace
