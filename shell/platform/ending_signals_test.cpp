#include "shell/platform/ending_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace tesslab {
namespace {

// A pseudo-terminal in the user's terminal's place: the shell's side with
// its settings, and the other side, which reads what the shell wrote.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    user_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (user_ >= 0 && grantpt(user_) == 0 && unlockpt(user_) == 0) {
      shell_ = open(ptsname(user_), O_RDWR | O_NOCTTY);
    }
  }
  ~PseudoTerminal() {
    if (shell_ >= 0) close(shell_);
    if (user_ >= 0) close(user_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int ShellSide() const { return shell_; }
  termios Settings() const {
    termios settings{};
    tcgetattr(shell_, &settings);
    return settings;
  }
  std::string Shown() const {
    std::string shown;
    char buffer[256];
    for (ssize_t n; (n = read(user_, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    return shown;
  }

 private:
  int user_ = -1;
  int shell_ = -1;
};

void Say(int fd, std::string_view text) {
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(2);
}

constexpr tcflag_t kLineEditing = ECHO | ICANON;

// Runs in a child of the test: takes the signals for the pseudo-terminal,
// sets it as curses does (raw keys, no echo), lets `holder` have it and
// raises `signal`; ends with status 0 when it lives on.
[[noreturn]] void RaiseWhileHeldBy(const PseudoTerminal& terminal, TerminalHolder holder, int signal) {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT leaves no core file behind
  TakeEndingSignals(terminal.ShellSide(), terminal.Settings(), terminal.ShellSide(), "<leave screen>");
  termios raw = terminal.Settings();
  cfmakeraw(&raw);
  tcsetattr(terminal.ShellSide(), TCSANOW, &raw);
  SetTerminalHolder(holder);
  raise(signal);
  std::_Exit(0);
}

TEST(EndingSignals, GiveTheTerminalBackBeforeTheShellEndsByThem) {
  struct Case {
    TerminalHolder holder;
    int signal;
    bool ends;
    std::string shown;  // what reaches the terminal
  };
  const Case cases[] = {
      {TerminalHolder::kFullScreen, SIGINT, true, "<leave screen>"},
      {TerminalHolder::kFullScreen, SIGQUIT, true, "<leave screen>"},
      {TerminalHolder::kFullScreen, SIGHUP, true, "<leave screen>"},
      {TerminalHolder::kFullScreen, SIGTERM, true, "<leave screen>"},
      {TerminalHolder::kNobody, SIGTERM, true, ""},
      // At the key after a child: the terminal's interrupt and quit keys
      // were the child's; a termination request ends the shell.
      {TerminalHolder::kChild, SIGINT, false, ""},
      {TerminalHolder::kChild, SIGQUIT, false, ""},
      {TerminalHolder::kChild, SIGHUP, true, ""},
      {TerminalHolder::kChild, SIGTERM, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " held by " + std::to_string(static_cast<int>(c.holder)));
    PseudoTerminal terminal;
    ASSERT_GE(terminal.ShellSide(), 0);
    ASSERT_EQ(terminal.Settings().c_lflag & kLineEditing, kLineEditing);
    if (c.ends) {
      EXPECT_EXIT(RaiseWhileHeldBy(terminal, c.holder, c.signal), ::testing::KilledBySignal(c.signal), "");
      EXPECT_EQ(terminal.Settings().c_lflag & kLineEditing, kLineEditing);
    } else {
      EXPECT_EXIT(RaiseWhileHeldBy(terminal, c.holder, c.signal), ::testing::ExitedWithCode(0), "");
    }
    EXPECT_EQ(terminal.Shown(), c.shown);
  }
}

TEST(EndingSignals, AHeldSignalTakesEffectWhenTheHoldEnds) {
  PseudoTerminal terminal;
  ASSERT_GE(terminal.ShellSide(), 0);
  EXPECT_EXIT(
      {
        TakeEndingSignals(terminal.ShellSide(), terminal.Settings(), terminal.ShellSide(), "");
        {
          EndingSignalsHeld held;
          raise(SIGTERM);
          Say(terminal.ShellSide(), "still here");
        }
        Say(terminal.ShellSide(), ", and after");
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(terminal.Shown(), "still here");
}

}  // namespace
}  // namespace tesslab
