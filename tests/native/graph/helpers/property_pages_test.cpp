/*
 * Checks what two entry points do with a filter that offers property pages, a compressor dialog,
 * both or neither. Each row builds a filter, joins it to the graph and calls the free function,
 * then the method-style one, on it. Recorded frames and dialogs are cleared before each call, so
 * every result belongs to one call alone.
 */
#include "graph/property_pages.h"

#include <gtest/gtest.h>

#include "control/ui.h"
#include "graph/debug.h"
#include "helper_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace helpers_test;

// Two different ids let the test check the number and order of the pages passed on.
constexpr CLSID kPageA = {0x1D2C3B4A, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A}};
constexpr CLSID kPageB = {0x1D2C3B4A, 0x0002, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B}};

class PropertyPages : public HelperTest {};

TEST_F(PropertyPages, FramesAndDialogsByWhatTheFilterOffers) {
  struct Case {
    const char* what;
    bool pages;
    bool compressorDialog;
    HRESULT freeResult;  // ShowPropertyPages
    bool methodResult;   // ShowFilterPropertyFrame
    bool frame;          // a frame was recorded
  };
  const Case cases[] = {
      {"encoder with pages", true, false, S_OK, true, true},
      {"pages win over the compressor dialog", true, true, S_OK, true, true},
      {"compressor without pages", false, true, S_OK, false, false},
      {"null renderer: neither", false, false, E_NOINTERFACE, false, false},
  };
  // Debugging is switched on for the whole table, so the empty output expected below is not just
  // the result of level 0.
  SetDebugLevel(1);
  for (const Case& c : cases) {
    ATL::CComPtr<TestFilter> f = MakeFilter({{PINDIR_INPUT, L"In", {}}});
    f->specifyPages = c.pages;
    f->pages = {kPageA, kPageB};
    f->compressorDialogs = c.compressorDialog;
    Add(f, L"My Encoder");
    // Taken after the filter has joined, since the graph's own reference is part of the baseline.
    const ULONG refs = Refs(f->GetUnknown());
    for (bool method : {false, true}) {
      zel_control::ClearPropertyFramesShown();
      f->dialogsShown.clear();
      std::string out = zel_test::CaptureStdout([&] {
        if (method) {
          EXPECT_EQ(ShowFilterPropertyFrame(f), c.methodResult) << c.what;
        } else {
          EXPECT_EQ(ShowPropertyPages(f), c.freeResult) << c.what;
        }
      });
      EXPECT_EQ(out, "") << c.what << ": nothing is printed";
      EXPECT_EQ(Refs(f->GetUnknown()), refs) << c.what << ": every reference taken was given back";
      const auto frames = zel_control::PropertyFramesShown();
      // Stops the test on a mismatch, because frames[0] is read next.
      ASSERT_EQ(frames.size(), c.frame ? 1u : 0u) << c.what << (method ? " (method)" : " (free)");
      if (c.frame) {
        EXPECT_EQ(frames[0].caption, L"My Encoder") << "the name under which it joined the graph";
        EXPECT_EQ(frames[0].owner, nullptr);
        EXPECT_EQ(frames[0].objects, (std::vector<const void*>{f->GetUnknown()}));
        ASSERT_EQ(frames[0].pages.size(), 2u);
        EXPECT_TRUE(IsEqualGUID(frames[0].pages[0], kPageA) && IsEqualGUID(frames[0].pages[1], kPageB));
      }
      // Only the free function falls back to the compressor's configuration dialog.
      const bool dialog = !method && !c.pages && c.compressorDialog;
      // In the third row the free call records one configuration dialog and returns S_OK, while
      // the method call records nothing and returns false. With both offered, pages suppress the
      // dialog.
      EXPECT_EQ(f->dialogsShown, dialog ? std::vector<int>{VfwCompressDialog_Config} : std::vector<int>{}) << c.what;
    }
    EXPECT_EQ(graph_->RemoveFilter(f), S_OK);  // the next case joins under the same name
  }
  SetDebugLevel(0);
  EXPECT_EQ(ShowPropertyPages(nullptr), E_POINTER);
  EXPECT_FALSE(ShowFilterPropertyFrame(nullptr));
}

}  // namespace
