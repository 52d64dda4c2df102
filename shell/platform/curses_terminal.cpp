#include "shell/platform/curses_terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <stdexcept>

#include "shell/platform/cp437.h"
#include "shell/platform/ending_signals.h"

namespace tesslab {
namespace {

// PC colour numbers 0-7 (black, blue, green, cyan, red, magenta, brown, grey)
// in curses colour numbers.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// How long the rest of an escape sequence may take to arrive before a lone Esc
// counts as the Esc key.
constexpr int kSequenceWaitMs = 40;

// The bytes that give the terminal back its normal screen when a signal ends
// the shell, from its terminfo description without padding: plain
// attributes, the cursor shown, the alternate screen left. A leading CAN ends
// an escape sequence that the signal may have broken off half written.
std::string LeaveScreenBytes() {
  std::string bytes = "\x18";
  for (const char* capability : {"sgr0", "cnorm", "rmcup"}) {
    const char* text = tigetstr(capability);
    if (text == nullptr || text == reinterpret_cast<const char*>(-1)) continue;
    for (const char* c = text; *c != '\0'; ++c) {
      if (c[0] == '$' && c[1] == '<') {
        while (*c != '\0' && *c != '>') ++c;
        if (*c == '\0') break;
        continue;
      }
      bytes += *c;
    }
  }
  return bytes;
}

constexpr char kCtrlC = 0x03;

bool NoColorRequested() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

}  // namespace

CursesTerminal::CursesTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    throw TerminalUnfit("standard input and output must be a terminal");
  }
  const char* term = std::getenv("TERM");
  if (const auto problem = TerminalUnfitness(term == nullptr ? "" : term)) {
    throw TerminalUnfit(*problem);
  }
  std::setlocale(LC_ALL, "");
  unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  termios normal{};
  const int settingsFd = tcgetattr(STDIN_FILENO, &normal) == 0 ? STDIN_FILENO : -1;
  // Taken before curses starts: curses then leaves these signals alone.
  TakeEndingSignals(settingsFd, normal, STDOUT_FILENO, {});
  // newterm, unlike initscr, reports a failure instead of ending the program.
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) throw std::runtime_error("cannot set up the terminal");
  TakeEndingSignals(settingsFd, normal, STDOUT_FILENO, LeaveScreenBytes());
  SetTerminalHolder(TerminalHolder::kFullScreen);
  active_ = true;
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // key sequences are decoded by DecodeKey
  meta(stdscr, TRUE);
  monochrome_ = !has_colors() || NoColorRequested();
  if (!monochrome_) {
    start_color();
    brightColours_ = COLORS >= 16 && COLOR_PAIRS >= 129;
    const int foregrounds = brightColours_ ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < foregrounds; ++fg) {
        const short curses = static_cast<short>(kCursesColour[fg & 7] + (fg & 8));
        init_pair(static_cast<short>(bg * foregrounds + fg + 1), curses, kCursesColour[bg]);
      }
    }
  }
}

CursesTerminal::~CursesTerminal() {
  if (active_) endwin();
  SetTerminalHolder(TerminalHolder::kNobody);
  delscreen(screen_);
}

void CursesTerminal::Present(const CellBuffer& cells, const CursorState& cursor) {
  last_ = cells;
  lastCursor_ = cursor;
  if (active_) Draw();
}

bool CursesTerminal::ScreenFits() const {
  int rows = 0;
  int columns = 0;
  getmaxyx(stdscr, rows, columns);
  return rows >= kScreenRows && columns >= kScreenColumns;
}

void CursesTerminal::Draw() {
  if (!ScreenFits()) {
    erase();
    attrset(A_NORMAL);
    mvaddstr(0, 0, "TESSLAB needs a terminal of at least 80 columns and 25 rows.");
    mvaddstr(1, 0, "Please enlarge this window; until then keys only beep.");
    curs_set(0);
    refresh();
    return;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    bool rightHalf = false;  // the cell is the right half of a wide character just drawn
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (rightHalf) {
        rightHalf = false;
        continue;
      }
      const std::uint16_t cell = last_.At(column, row);
      const std::uint8_t attr = CellAttr(cell);
      const int fg = attr & 0x0F;
      const int bg = (attr >> 4) & 0x07;
      attr_t flags = A_NORMAL;
      short pair = 0;
      if (monochrome_) {
        if ((bg != 0 && (fg & 7) == 0) || bg == 7) flags |= A_REVERSE;
        if (fg & 8) flags |= A_BOLD;
      } else if (brightColours_) {
        pair = static_cast<short>(bg * 16 + fg + 1);
      } else {
        pair = static_cast<short>(bg * 8 + (fg & 7) + 1);
        if (fg & 8) flags |= A_BOLD;
      }
      if (attr & 0x80) flags |= A_BLINK;
      // A character the code page lacks shows as itself on a UTF-8 terminal,
      // a wide one over its cell and the next; elsewhere as its stand-in.
      const std::u32string* unicode = unicode_ ? last_.UnicodeAt(column, row) : nullptr;
      const bool wide = unicode != nullptr && !unicode->empty() && column < kScreenColumns &&
                        CharColumns(unicode->front()) == 2 && last_.UnicodeAt(column + 1, row) &&
                        last_.UnicodeAt(column + 1, row)->empty();
      wchar_t text[CCHARW_MAX + 1] = {static_cast<wchar_t>(Cp437ToUnicode(CellChar(cell))), L'\0'};
      if (CellChar(cell) == 0) text[0] = L' ';
      if (unicode != nullptr && !unicode->empty() && (CharColumns(unicode->front()) == 1 || wide)) {
        std::size_t i = 0;
        for (; i < unicode->size() && i < CCHARW_MAX; ++i) text[i] = static_cast<wchar_t>((*unicode)[i]);
        text[i] = L'\0';
      }
      cchar_t shown;
      setcchar(&shown, text, flags, pair, nullptr);
      mvadd_wch(row - 1, column - 1, &shown);
      rightHalf = wide;
    }
  }
  if (CursorVisible(lastCursor_.shape)) {
    curs_set(1);
    move(lastCursor_.row - 1, lastCursor_.column - 1);
  } else {
    curs_set(0);
  }
  refresh();
}

int CursesTerminal::ReadByte(int timeoutMs) {
  for (;;) {
    timeout(timeoutMs);
    const int ch = getch();
    if (ch == KEY_RESIZE) {
      clear();
      Draw();
      continue;
    }
    if (ch == ERR || (ch >= 0 && ch <= 0xFF)) return ch;
  }
}

Key CursesTerminal::ReadKey() {
  for (;;) {
    if (pending_.empty()) {
      const int ch = ReadByte(-1);
      if (ch == ERR) continue;
      pending_ += static_cast<char>(ch);
    }
    KeyDecoding decoded = DecodeKey(pending_, false);
    while (decoded.status == KeyDecoding::Status::kNeedMore) {
      const int ch = ReadByte(kSequenceWaitMs);
      if (ch == ERR) {
        decoded = DecodeKey(pending_, true);
        break;
      }
      pending_ += static_cast<char>(ch);
      decoded = DecodeKey(pending_, false);
    }
    pending_.erase(0, decoded.used);
    if (decoded.status == KeyDecoding::Status::kKey) return decoded.key;
  }
}

void CursesTerminal::Tone(int, int) {
  // A terminal has one warning sound; pitch and length are its own.
  beep();
}

void CursesTerminal::Delay(int milliseconds) { napms(milliseconds); }

void CursesTerminal::Suspend() {
  if (!active_) return;
  def_prog_mode();
  endwin();
  active_ = false;
  SetTerminalHolder(TerminalHolder::kChild);
  // The child starts on a blank screen, not below what an earlier child left.
  char* clear = tigetstr("clear");
  if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) putp(clear);
  std::fflush(stdout);
}

void CursesTerminal::Resume() {
  if (active_) return;
  // Before the screen is taken: a signal on the way leaves it.
  SetTerminalHolder(TerminalHolder::kFullScreen);
  reset_prog_mode();
  active_ = true;
  clearok(curscr, TRUE);  // the child drew over everything
  refresh();
}

void CursesTerminal::PauseAfterChild(std::string_view prompt, bool wholeLine) {
  std::fwrite(prompt.data(), 1, prompt.size(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  termios saved{};
  const bool isTerminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (isTerminal) {
    termios keys = saved;
    // Ctrl-C and Ctrl-\ are keys here, not signals: they too return.
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG);
    if (!wholeLine) keys.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &keys);
  }
  char byte = 0;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    // A signal that does not end the shell (the window resized) is no key:
    // the wait goes on.
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) break;
    if (!wholeLine || byte == '\r' || byte == '\n' || byte == kCtrlC) break;
  }
  // The rest of a function key's sequence belongs to the same key press.
  pollfd waiting{STDIN_FILENO, POLLIN, 0};
  while (poll(&waiting, 1, kSequenceWaitMs) > 0) {
    if (read(STDIN_FILENO, &byte, 1) != 1) break;
  }
  if (isTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace tesslab
