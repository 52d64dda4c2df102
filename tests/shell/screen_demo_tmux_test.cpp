// The real terminal back end in tmux: boxes are drawn with their characters and
// the keys arrive as the PC key codes.
#include <gtest/gtest.h>

#include "tests/shell/tmux_session.h"
#include "tests/support/scratch_folder.h"

namespace tesslab::testing {
namespace {

TEST(ScreenDemoInTmux, DrawsBoxesAndDecodesKeys) {
  TmuxSession tmux({std::string(SCREEN_DEMO_PROGRAM)},
                   std::filesystem::temp_directory_path().string());
  ASSERT_TRUE(tmux.WaitFor("Screen primitives")) << tmux.ScreenText();
  const std::vector<std::string> screen = tmux.Screen();
  ASSERT_GE(screen.size(), 25u);
  EXPECT_TRUE(screen[2].starts_with("  ┌──────── Line ────────┐")) << screen[2];
  EXPECT_NE(screen[2].find("╔═══════ Double ═══════╗"), std::string::npos) << screen[2];
  EXPECT_NE(screen[8].find("└──────────────────────┘"), std::string::npos) << screen[8];
  EXPECT_NE(screen[20].find("┌──────┐"), std::string::npos) << tmux.ScreenText();
  EXPECT_NE(screen[21].find("│ Wait │"), std::string::npos);

  struct Case {
    std::string tmuxKey;
    std::string shown;
  };
  const Case cases[] = {
      {"F1", "Key: 0 59"}, {"F2", "Key: 0 60"}, {"F3", "Key: 0 61"}, {"F4", "Key: 0 62"},
      {"Escape", "Key: 27"},  {"M-x", "Key: 0 45"}, {"Up", "Key: 0 72"}, {"a", "Key: 97"},
      {"Enter", "Key: 13"},   {"F1", "Key: 0 59"},
  };
  for (const Case& c : cases) {
    tmux.SendKeys({c.tmuxKey});
    // Line 16 of the screen holds the codes of the last key, and nothing else.
    EXPECT_TRUE(tmux.WaitFor("\n  " + c.shown + "\n", 5)) << c.tmuxKey << "\n" << tmux.ScreenText();
  }
  tmux.SendKeys({"q"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
}

}  // namespace
}  // namespace tesslab::testing
