// The graph manager's log: SetLogFile with a handle from CreateFileA writes one line per graph
// operation into the real file; a null or invalid handle is accepted and writes nothing.
#include "graph_fixture.h"
#include "support/temp_dir.h"

namespace zel_test {
namespace {

// Checks the graph's log by letting it write to a real file and searching the text afterwards.
// Lines cuts the text at each CR LF and marks a last piece that lacks one, so "a", CR LF, "b"
// becomes "a" and "b<no line end>", and AnyLineHas then searches the pieces. The graph is detached
// from the log and the handle closed before the file is read.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST_F(GraphTest, LogFileGetsOneLinePerOperation) {
  TempDir dir;
  const std::string path = (dir / "zel_log.txt").string();
  // Share mode 0 keeps the file from being opened again until this handle is closed.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  ASSERT_EQ(S_OK, graph_->SetLogFile(reinterpret_cast<DWORD_PTR>(file)));

  auto source = Add("source", Source(), L"Grabber");
  auto renderer = Add("renderer", Renderer(), L"Null Renderer");
  ConnectPins(source->pin(0), renderer->pin(0));
  ASSERT_EQ(S_OK, control_->Run());
  ASSERT_EQ(S_OK, control_->Stop());
  ASSERT_EQ(S_OK, graph_->SetLogFile(0));  // detached: nothing more is written
  // Runs after detaching to give the last check an operation that must not appear in the file.
  ASSERT_EQ(S_OK, graph_->RemoveFilter(renderer));
  ASSERT_TRUE(CloseHandle(file));

  const auto lines = Lines(ReadFile(path));
  // Two AddFilter lines, one ConnectDirect and three state changes make six.
  ASSERT_GE(lines.size(), 6u);
  for (const auto& l : lines) {
    EXPECT_EQ(std::string::npos, l.find("<no line end>")) << l;
    // The size is tested first, so a line of eight characters or fewer fails the check instead of
    // being indexed past its end.
    EXPECT_EQ(':', l.size() > 8 ? l[8] : '\0') << "time stamp first: " << l;
  }
  EXPECT_TRUE(AnyLineHas(lines, "AddFilter \"Grabber\""));
  EXPECT_TRUE(AnyLineHas(lines, "AddFilter \"Null Renderer\""));
  EXPECT_TRUE(AnyLineHas(lines, "ConnectDirect \"Grabber\".\"Out0\" -> \"Null Renderer\".\"In0\""));
  EXPECT_TRUE(AnyLineHas(lines, "-> Paused"));
  EXPECT_TRUE(AnyLineHas(lines, "-> Running"));
  EXPECT_TRUE(AnyLineHas(lines, "-> Stopped"));
  EXPECT_FALSE(AnyLineHas(lines, "RemoveFilter"));
}

TEST_F(GraphTest, LogAcceptsNullAndInvalidHandles) {
  EXPECT_EQ(S_OK, graph_->SetLogFile(reinterpret_cast<DWORD_PTR>(INVALID_HANDLE_VALUE)));
  auto source = Add("source", Source());
  // Adding and running must succeed with the invalid handle set, and stopping with the null one.
  EXPECT_EQ(S_OK, control_->Run());
  EXPECT_EQ(S_OK, graph_->SetLogFile(0));
  EXPECT_EQ(S_OK, control_->Stop());
}

}  // namespace
}  // namespace zel_test
