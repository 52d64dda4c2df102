/*
 * Reads a point map by kalvor's own record rules and collects what would stop kalvor, cut its list
 * of plants short or distort its results. CheckPointMap takes the rectangle and then the plants
 * from one stream through ReadRecord, which draws lines from MapLines until a free-form read is
 * satisfied, so the order of these reads is the order of the file. Each record keeps its text,
 * which is read again to name the value that failed or to compare single with double precision. A
 * finding that ends the check returns at once; the summaries over all plants and the sorting by
 * line follow only when the list was read to its end.
 */
#include "tools/import/map_check.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <istream>
#include <set>
#include <unordered_map>

#include "analysis/io/channel.h"
#include "analysis/io/reader.h"
#include "analysis/model/run_state.h"
#include "tools/common/text.h"
#include "tools/import/coordinate.h"
#include "tools/import/point_import.h"

namespace kalvor::importer {
namespace {

constexpr char kCtrlZ = '\x1a';
constexpr std::size_t kListed = 10;  // lines named in one finding

// The lines of the map as kalvor's records: a line feed ends a line (with a
// carriage return before it), a Ctrl-Z ends the data. Runs of blanks and
// tabs are kept as one blank, which changes nothing for a free-form read.
class MapLines {
 public:
  explicit MapLines(std::istream& in) : in_(in) {}

  // False at the end of the data; *too_long when the line is longer than
  // kMaxCheckedLine.
  bool Next(std::string* line, bool* too_long) {
    line->clear();
    *too_long = false;
    // Once a Ctrl-Z was met the data stay ended, even if the stream holds more bytes.
    if (ended_) return false;
    bool any = false;
    // Taking bytes from the buffer skips the stream's own formatting and state flags. sbumpc
    // returns an int, which keeps the end of the file apart from a byte 0xFF.
    std::streambuf& buffer = *in_.rdbuf();
    for (;;) {
      const int c = buffer.sbumpc();
      if (c == std::char_traits<char>::eof() || c == kCtrlZ) {
        ended_ = true;
        break;
      }
      // Counts the bytes read, not those kept: an endless run of blanks adds one character to the
      // line and would otherwise never reach a limit. The partial line is given up and not
      // numbered.
      if (++bytes_ > kMaxCheckedBytes) {
        ended_ = too_large_ = true;
        return false;
      }
      // Tells an unfinished last line, which still counts, from the nothing that follows a final
      // line feed.
      any = true;
      if (c == '\n') break;
      const bool blank = c == ' ' || c == '\t';
      if (blank && !line->empty() && line->back() == ' ') continue;
      line->push_back(blank ? ' ' : static_cast<char>(c));
      // The rest of the long line stays in the stream, and a further call would return it as a new
      // line, so callers stop at too_long.
      if (line->size() > kMaxCheckedLine) {
        *too_long = true;
        break;
      }
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    if (!any) return false;
    ++number_;
    return true;
  }
  // The number of the line Next returned last, counted from 1; 0 before the first.
  long number() const { return number_; }
  // The check stopped at kMaxCheckedBytes.
  bool too_large() const { return too_large_; }

 private:
  std::istream& in_;
  std::size_t bytes_ = 0;
  bool too_large_ = false;
  bool ended_ = false;
  long number_ = 0;
};

// Looking for blanks is enough, since MapLines has already turned tabs into blanks and removed the
// carriage return.
bool IsBlankLine(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

// One free-form read of kalvor, over as many lines as it takes.
struct Record {
  // A record for which no line was found reports the end of the file.
  int status = io::kErrEndOfFile;
  std::string text;     // the lines it took, joined by blanks
  long first_line = 0;
  long second_line = 0;  // the next line it took, 0 when it took one
  long last_line = 0;
  bool too_long = false;
  std::string pending;  // the lines as records, for reading them again
};

// Adds one line at a time and reads the whole record anew from its start. With three targets, "1
// 5" runs out of values, and after the next line "7" the text "1 5\n7\n" gives all three. The
// caller has to test too_long before status, which means nothing for a line that was cut off.
Record ReadRecord(MapLines& lines, std::span<const io::Target> targets) {
  Record r;
  std::string line;
  bool too_long = false;
  while (lines.Next(&line, &too_long)) {
    if (too_long) {
      r.too_long = true;
      r.last_line = lines.number();
      return r;
    }
    // Blank lines supply no values and are left out of the text, but MapLines has counted them, so
    // later line numbers stay right.
    if (IsBlankLine(line)) continue;
    if (r.first_line == 0) {
      r.first_line = lines.number();
    } else if (r.second_line == 0) {
      r.second_line = lines.number();
    }
    r.last_line = lines.number();
    r.text += (r.text.empty() ? "" : " ") + std::string(suite::TrimBlanksAndTabs(line));
    r.pending += line + "\n";
    // Many short lines can add up as well, so the joined record has the same limit as a single
    // line. This also bounds the cost of reading it again for each new line.
    if (r.pending.size() > kMaxCheckedLine) {
      r.too_long = true;
      return r;
    }
    io::RecordReader reader(r.pending);
    r.status = reader.ReadFree(targets);
    // Running out of values is the one outcome that another line can mend; success and a bad value
    // are both final.
    if (r.status != io::kErrEndOfFile) return r;
  }
  r.status = io::kErrEndOfFile;
  return r;
}

// Reads the record's text again with the first `count` targets only.
int ReadFirst(const Record& r, std::span<const io::Target> targets, std::size_t count) {
  // The read stores into the caller's targets again, which CheckPointMap uses to get at the id of
  // an unfinished record. The count must not exceed the number of targets.
  io::RecordReader reader(r.pending);
  return reader.ReadFree(targets.first(count));
}

std::string Shown(const std::string& text) {
  constexpr std::size_t kShown = 60;
  // Cut before escaping, so that an escape sequence is not split; the escaped text may therefore
  // be longer than 60 characters.
  return "\"" + tools::EscapeControls(text.size() > kShown ? text.substr(0, kShown) + "..." : text) + "\"";
}

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string Plural(long count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The value a float holds, exactly: 512303.9375, not the 512303.9 that would
// read back as it.
std::string Held(float value) {
  char text[64];
  // The cast matters: to_chars writes the fewest digits that identify a value of the given type,
  // and for a float these could hide the very distance to be shown. It adds no terminating zero,
  // hence the end pointer.
  const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(value)).ptr;
  return std::string(text, end);
}

std::string Short(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// Why a value cannot be taken, for the value of the record that failed.
std::string Reason(int status, const char* value) {
  const std::string v = value;
  switch (status) {
    case io::kErrIntRange: return v + " is not a whole number from -128 to 127 (kalvor holds species ids in 8 bits)";
    case io::kErrIntTrailing: return v + " is not a whole number";
    case io::kErrRealForm: return v + " is not a number";
    case io::kErrRealTrailing: return v + " is a number followed by other characters";
    case io::kErrRealRange: return v + " lies beyond the range of single precision";
    case io::kErrForm: return v + " is a quoted text";
    default: return v + ": " + io::ErrorMessage(status);
  }
}

// Names the value of the record that fails to read, trying the first one,
// then the first two, and so on.
std::string WhyItFails(const Record& r, std::span<const io::Target> targets, const char* const* names) {
  // For "2 NA 5.5" the first value reads well and the first two fail with 6102, so the fault lies
  // with the second name, x. The names must be in the order of the targets.
  for (std::size_t k = 1; k <= targets.size(); ++k) {
    const int status = ReadFirst(r, targets, k);
    if (status != io::kReadOk) return Reason(status, names[k - 1]) + " (error " + std::to_string(status) + ")";
  }
  return io::ErrorMessage(r.status);
}

// How many of the record's values come before the end of the file.
std::size_t ValuesBeforeTheEnd(const Record& r, std::span<const io::Target> targets) {
  std::size_t k = 0;
  while (k < targets.size() && ReadFirst(r, targets, k + 1) == io::kReadOk) ++k;
  return k;
}

std::string LineList(const std::vector<long>& lines) {
  std::string out;
  // Twelve lines give the first ten and "and 2 more".
  for (std::size_t i = 0; i < std::min(lines.size(), kListed); ++i) out += (i == 0 ? "" : ", ") + std::to_string(lines[i]);
  if (lines.size() > kListed) out += " and " + std::to_string(lines.size() - kListed) + " more";
  return out;
}

// Counts the values that single precision moves by more than the threshold and remembers the worst
// one for the message. The threshold has to be set before the first Take; left at 0 it would count
// each inexact value.
struct Moved {
  long count = 0;
  double largest = 0;
  long line = 0;
  std::string what;
  double written = 0;
  float held = 0;
  void Take(double exact, float value, long at, const char* name) {
    const double distance = std::fabs(static_cast<double>(value) - exact);
    if (distance <= threshold) return;
    ++count;
    // With a strict comparison the earliest of several equal distances is kept.
    if (distance > largest) largest = distance, line = at, what = name, written = exact, held = value;
  }
  double threshold = 0;
};

std::uint64_t PositionKey(float x, float y) {
  std::uint32_t bx = 0, by = 0;
  // -0 and 0 are one position.
  if (x == 0.0F) x = 0.0F;
  if (y == 0.0F) y = 0.0F;
  // Copying the bytes gives the float's bit pattern without breaking the aliasing rules. The key
  // is built from the floats, so two plants that differ in the file but round to the same floats
  // share a position, as they do for kalvor.
  std::memcpy(&bx, &x, sizeof bx);
  std::memcpy(&by, &y, sizeof by);
  return (std::uint64_t{bx} << 32) | by;
}

}  // namespace

MapCheck CheckPointMap(std::istream& in) {
  MapCheck check;
  auto find = [&](long line, std::string message) { check.findings.push_back({line, std::move(message)}); };
  MapLines lines(in);
  // Has to be asked after each ReadRecord and before its status is used: at the size limit
  // MapLines reports no more lines, which looks like an ordinary end of the file.
  const auto stopped = [&] {
    if (!lines.too_large()) return false;
    find(lines.number(), "more than " + tools::SizeText(kMaxCheckedBytes) +
                             " read: not checked further (is this a point map? kalvor takes at most 14999 plants)");
    return true;
  };

  // The floats hold what kalvor computes with, the doubles what the file says; their difference is
  // what Moved measures.
  float rect[4] = {0, 0, 0, 0};
  double exact_rect[4] = {0, 0, 0, 0};
  const io::Target rect_targets[] = {&rect[0], &rect[1], &rect[2], &rect[3]};
  const io::Target exact_rect_targets[] = {&exact_rect[0], &exact_rect[1], &exact_rect[2], &exact_rect[3]};
  static constexpr const char* kEdges[] = {"XMIN", "XMAX", "YMIN", "YMAX"};
  const Record rectangle = ReadRecord(lines, rect_targets);
  if (stopped()) return check;
  if (rectangle.too_long) {
    find(rectangle.last_line, "a line longer than " + std::to_string(kMaxCheckedLine / 1024) +
                                  " KiB before the rectangle was read: is this a point map?");
    return check;
  }
  if (rectangle.status != io::kReadOk) {
    find(rectangle.status == io::kErrEndOfFile && rectangle.first_line == 0 ? 0 : rectangle.last_line,
         rectangle.status == io::kErrEndOfFile
             ? "the file ends before the rectangle's four values XMIN XMAX YMIN YMAX: kalvor stops with run-time "
               "error F6501"
             : "the rectangle " + Shown(rectangle.text) + " cannot be read: " +
                   WhyItFails(rectangle, rect_targets, kEdges) + ": kalvor stops with run-time error F" +
                   std::to_string(rectangle.status));
    return check;
  }
  {
    io::RecordReader reader(rectangle.pending);
    // The status needs no test, because the same text has just been read as four numbers.
    reader.ReadFree(exact_rect_targets);
  }
  const double width = static_cast<double>(rect[1]) - rect[0];
  const double height = static_cast<double>(rect[3]) - rect[2];
  // Written as a negated comparison so that a NaN would be caught too. The check goes on, since
  // the plants can still be read.
  if (!(width > 0) || !(height > 0)) {
    find(rectangle.first_line, "the rectangle " + Shown(rectangle.text) +
                                   " has no area (XMIN < XMAX and YMIN < YMAX are needed)");
  }
  Moved moved;
  // Without an area there is no side to measure by, and the infinite threshold switches the
  // precision finding off.
  moved.threshold = width > 0 && height > 0 ? kNegligibleMove * std::fmin(width, height) : HUGE_VAL;
  for (int i = 0; i < 4; ++i) moved.Take(exact_rect[i], rect[i], rectangle.first_line, kEdges[i]);

  std::int8_t id = 0;
  float x = 0, y = 0;
  std::int8_t id_again = 0;
  double exact_x = 0, exact_y = 0;
  const io::Target targets[] = {&id, &x, &y};
  const io::Target exact_targets[] = {&id_again, &exact_x, &exact_y};
  static constexpr const char* kValues[] = {"the species id", "x", "y"};
  std::vector<long> outside;
  std::vector<long> same_place;
  // Runs parallel to same_place: the entry at the same index is the line of the first plant at
  // that position.
  std::vector<long> same_place_first;
  std::unordered_map<std::uint64_t, long> seen;
  std::array<long, model::kMaxSpecies + 1> plants_of{};
  long ended_at = 0;  // the line of the record 0 that ended the list; 0 when the end of the file did
  for (;;) {
    // kalvor's slot of a new plant holds zeros; a null value leaves them.
    id = 0, x = 0, y = 0, id_again = 0, exact_x = 0, exact_y = 0;
    const Record r = ReadRecord(lines, targets);
    if (stopped()) return check;
    // Built before this record is counted, so the number covers the plants ahead of it.
    const std::string tail = ": kalvor takes the " + Plural(check.plants, "plant") + " before it";
    if (r.too_long) {
      find(r.last_line, "a line longer than " + std::to_string(kMaxCheckedLine / 1024) +
                            " KiB: not checked further (kalvor reads it as a record like any other)");
      return check;
    }
    if (r.status == io::kErrEndOfFile) {
      // A last record "0" ends the list as the end of the file does.
      const bool end_record = ReadFirst(r, targets, 1) == io::kReadOk && id == 0;
      if (r.first_line != 0 && !end_record) {
        find(r.first_line, "the file ends within the record " + Shown(r.text) + ", which has " +
                               std::to_string(ValuesBeforeTheEnd(r, targets)) + " of its 3 values" + tail);
      }
      break;
    }
    if (r.status != io::kReadOk) {
      find(r.last_line, "the list of plants ends early, at the record " + Shown(r.text) + ": " +
                            WhyItFails(r, targets, kValues) + tail + " and ignores the rest of the file");
      break;
    }
    if (id > model::kMaxSpecies || id < 0) {
      find(r.first_line, "the species id " + std::to_string(id) + " of the record " + Shown(r.text) +
                             " is not from 1 to 100: kalvor stops with \" ID.VALUE OF SPECIES EXCEEDS LIMIT\"");
      return check;
    }
    if (id == 0) {
      ended_at = r.first_line;
      // A lone 0 makes the read go on into the following lines for x and y. A second line
      // therefore proves that more data follow, and ended_at is cleared so that the scan below
      // does not report it twice.
      if (r.second_line != 0) {
        find(r.first_line, "the record 0 ends the list of plants, but line " + std::to_string(r.second_line) +
                               " and the lines after it hold more, which kalvor ignores");
        ended_at = 0;
      }
      break;
    }
    {
      io::RecordReader reader(r.pending);
      reader.ReadFree(exact_targets);
    }
    ++check.plants;
    if (plants_of[static_cast<std::size_t>(id)]++ == 0) ++check.species;
    // The plant has been counted already, so the one that reaches the limit is itself the one
    // kalvor stops at.
    if (check.plants >= model::kMaxPlants) {
      find(r.first_line, "the " + std::to_string(model::kMaxPlants) +
                             "th plant: kalvor stops with \" NO. OF INDIVIDUALS EXCEEDS LIMIT\"");
      return check;
    }
    // Edges and plants are compared as floats, rounded alike, so a plant written exactly on an
    // edge counts as inside.
    if (x < rect[0] || x > rect[1] || y < rect[2] || y > rect[3]) outside.push_back(r.first_line);
    // try_emplace leaves an existing entry alone, so a third plant at one position is matched with
    // the first and not the second.
    const auto [where, first] = seen.try_emplace(PositionKey(x, y), r.first_line);
    if (!first) {
      same_place.push_back(r.first_line);
      same_place_first.push_back(where->second);
    }
    moved.Take(exact_x, x, r.first_line, "x");
    moved.Take(exact_y, y, r.first_line, "y");
  }
  // Covers a record 0 that found its values on one line, such as "0 0 0", where nothing after it
  // has been looked at yet. Trailing blank lines are no finding.
  if (ended_at > 0) {
    std::string line;
    bool too_long = false;
    while (lines.Next(&line, &too_long)) {
      if (too_long || !IsBlankLine(line)) {
        find(ended_at, "the record 0 ends the list of plants, but line " + std::to_string(lines.number()) +
                            " and the lines after it hold more, which kalvor ignores");
        break;
      }
    }
  }

  if (!outside.empty()) {
    find(outside.front(), Plural(static_cast<long>(outside.size()), "plant") + (outside.size() == 1 ? " lies" : " lie") +
                              " outside the rectangle: line" + (outside.size() == 1 ? " " : "s ") + LineList(outside));
  }
  if (!same_place.empty()) {
    std::string pairs;
    for (std::size_t i = 0; i < std::min(same_place.size(), kListed); ++i) {
      pairs += (i == 0 ? "" : ", ") + std::to_string(same_place[i]) + " (as " + std::to_string(same_place_first[i]) + ")";
    }
    if (same_place.size() > kListed) pairs += " and " + std::to_string(same_place.size() - kListed) + " more";
    find(same_place.front(), Plural(static_cast<long>(same_place.size()), "plant") +
                                 (same_place.size() == 1 ? " stands" : " stand") +
                                 " at the position of an earlier plant: line" + (same_place.size() == 1 ? " " : "s ") +
                                 pairs);
  }
  // kalvor counts the different ids (NSP) and takes the species as 1..NSP.
  std::vector<int> unused;
  std::vector<int> beyond;
  // With the ids 1, 2 and 4 there are 3 species: 3 is unused and 4 lies beyond. Each gap up to the
  // count forces one id above it, so testing unused alone is enough below.
  for (int k = 1; k <= model::kMaxSpecies; ++k) {
    if (k <= check.species && plants_of[static_cast<std::size_t>(k)] == 0) unused.push_back(k);
    if (k > check.species && plants_of[static_cast<std::size_t>(k)] > 0) beyond.push_back(k);
  }
  if (!unused.empty()) {
    std::string ids;
    for (const int k : unused) ids += (ids.empty() ? "" : ", ") + std::to_string(k);
    std::string left_out;
    for (const int k : beyond) {
      left_out += (left_out.empty() ? "" : ", ") + std::to_string(k) + " (" +
                  Plural(plants_of[static_cast<std::size_t>(k)], "plant") + ")";
    }
    find(0, "the species ids are not 1 to " + std::to_string(check.species) + " without gaps: kalvor counts " +
                std::to_string(check.species) + " different ids and takes its species as 1 to " +
                std::to_string(check.species) + "; unused: " + ids +
                (left_out.empty() ? "" : "; left out of its species tables: " + left_out));
  }
  if (moved.count > 0) {
    // One finding for the whole map, placed at the line of the coordinate that moved farthest.
    find(moved.line, "single precision moves " + Plural(moved.count, "coordinate") + " by more than a millionth of the rectangle's shorter side, "
                         "by up to " + Short(moved.largest) + " (" + moved.what + " " + Number(moved.written) +
                         " is held as " + Held(moved.held) +
                         "): import the table with kalvor-import, which shifts the map to the rectangle's corner");
  }
  // In the order of the file; what concerns the map as a whole comes last.
  const auto key = [](const MapFinding& f) { return f.line == 0 ? LONG_MAX : f.line; };
  // A stable sort keeps findings on the same line in the order they were made.
  std::stable_sort(check.findings.begin(), check.findings.end(),
                   [&](const MapFinding& a, const MapFinding& b) { return key(a) < key(b); });
  return check;
}

}  // namespace kalvor::importer
