#include "shell/platform/ending_signals.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tesslab {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// What the handler reads. The plain values are written only while the
// ending signals are held, so a handler never sees them half written.
volatile sig_atomic_t holder = static_cast<sig_atomic_t>(TerminalHolder::kNobody);
volatile sig_atomic_t runningChild = 0;  // a pid_t; 0 for none
volatile sig_atomic_t passedOn = 0;
int settingsFd = -1;
termios normalSettings{};
int outputFd = -1;
char leaveBytes[256];
std::size_t leaveSize = 0;

sigset_t EndingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

// Only async-signal-safe calls: write and tcsetattr.
void GiveTerminalBack() {
  if (holder == static_cast<sig_atomic_t>(TerminalHolder::kFullScreen) && outputFd >= 0) {
    std::size_t done = 0;
    while (done < leaveSize) {
      const ssize_t n = ::write(outputFd, leaveBytes + done, leaveSize - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a hung-up terminal takes nothing
      done += static_cast<std::size_t>(n);
    }
  }
  // TCSANOW: a terminal whose output is stopped must not hold the end up.
  if (settingsFd >= 0) ::tcsetattr(settingsFd, TCSANOW, &normalSettings);
}

bool KeyboardSignal(int signal) { return signal == SIGINT || signal == SIGQUIT; }

void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  if (runningChild > 0) {
    // The child has the terminal: a hang-up or a termination request is
    // passed on to it; its keys have already reached it.
    if (!KeyboardSignal(signal)) {
      passedOn = signal;
      ::kill(static_cast<pid_t>(runningChild), signal);
    }
  } else if (holder != static_cast<sig_atomic_t>(TerminalHolder::kChild) ||
             !KeyboardSignal(signal)) {
    EndBySignal(signal);
  }
  // Ctrl-C or Ctrl-\ typed at the key after a child (or just too late for
  // it) was not meant for the shell.
  errno = savedErrno;
}

}  // namespace

void TakeEndingSignals(int settings, const termios& normal, int output,
                       std::string_view leaveScreen) {
  EndingSignalsHeld held;
  settingsFd = settings;
  normalSettings = normal;
  outputFd = output;
  leaveSize = std::min(leaveScreen.size(), sizeof leaveBytes);
  std::copy_n(leaveScreen.data(), leaveSize, leaveBytes);
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  action.sa_mask = EndingSet();
  // A signal the handler lets pass must not break off a read or a wait.
  action.sa_flags = SA_RESTART;
  for (int s : kEndingSignals) {
    // A signal ignored from the start (a program run in the background, or
    // under nohup) stays ignored.
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

void SetTerminalHolder(TerminalHolder newHolder) {
  holder = static_cast<sig_atomic_t>(newHolder);
}

TerminalHolder CurrentTerminalHolder() { return static_cast<TerminalHolder>(holder); }

void EndBySignal(int signal) {
  GiveTerminalBack();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  // Raised while held (in the handler it is), it takes effect on the unblock.
  ::raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal);
}

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t set = EndingSet();
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

EndingSignalsHeld::~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void SetRunningChild(pid_t child) {
  EndingSignalsHeld held;
  runningChild = static_cast<sig_atomic_t>(child);
}

int TakeSignalPassedOn() {
  EndingSignalsHeld held;
  const int signal = passedOn;
  passedOn = 0;
  return signal;
}

}  // namespace tesslab
