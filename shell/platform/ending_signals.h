// The signals that end a program (SIGINT, SIGQUIT, SIGHUP, SIGTERM) and the
// terminal: whatever state the shell has left the terminal in, it is given
// back in its normal mode (the alternate screen left, the cursor shown, the
// line discipline with echo and line editing as it was at start-up) before
// the shell ends by the signal.
//
// While a child program has the terminal, its keys are the child's: Ctrl-C
// and Ctrl-\ reach the child as they would a foreground program, and the
// shell lives on. A hang-up or a termination request meant for the shell is
// passed on to a running child; the shell ends when the child has.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <string_view>

namespace tesslab {

// Who has the terminal, as the signal handlers see it.
enum class TerminalHolder {
  kNobody,     // the terminal is in its normal mode
  kFullScreen, // the shell's screen: raw keys, the alternate screen
  kChild,      // lent to a child program, or waiting for the key after one
};

// Takes over the ending signals. `settingsFd` is the terminal whose line
// settings `normal` are put back; `outputFd` gets `leaveScreen` (the bytes
// that leave the full screen: alternate screen off, cursor shown, plain
// attributes) when a signal ends the shell while the full screen is up.
// A signal that is ignored when this is called stays ignored. Called again,
// it replaces what it was given.
void TakeEndingSignals(int settingsFd, const termios& normal, int outputFd,
                       std::string_view leaveScreen);

void SetTerminalHolder(TerminalHolder holder);
TerminalHolder CurrentTerminalHolder();

// Ends the shell by `signal` as its handler does: the terminal given back,
// then the signal's default action.
[[noreturn]] void EndBySignal(int signal);

// Holds the ending signals back for as long as it lives; one that arrives
// meanwhile takes effect when it ends. Keeps a short step (replacing a file,
// starting a child) whole.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t saved_{};
};

// The running child that a hang-up or termination request is passed on to;
// 0 for none.
void SetRunningChild(pid_t child);
// The ending signal that was passed on to the child (0 when none was), which
// the shell ends by once the child has ended; forgotten when read.
int TakeSignalPassedOn();

}  // namespace tesslab
