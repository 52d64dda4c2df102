#include "tools/common/window_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/text.h"

namespace kalvor::tools {
namespace {

WindowTextError LineError(long line, const std::string& message) {
  return WindowTextError("line " + std::to_string(line) + ": " + message);
}

std::optional<double> ParseNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Counts a vertex read; throws beyond the most a window may hold.
void CountVertex(std::size_t& vertices, long line) {
  if (++vertices > kMaxWindowVertices)
    throw LineError(line, "more than " + std::to_string(kMaxWindowVertices) + " vertices: more than a window may hold");
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The well-known text, token by token.
class WktReader {
 public:
  explicit WktReader(std::string_view text) : text_(text) {}

  std::vector<WindowPolygon> Read() {
    std::string word = Lower(Word("POLYGON or MULTIPOLYGON"));
    if (word.rfind("srid=", 0) == 0) {
      Expect(';');
      word = Lower(Word("POLYGON or MULTIPOLYGON"));
    }
    std::vector<WindowPolygon> polygons;
    if (word == "polygon") {
      Dimensions();
      polygons.push_back(PolygonText());
    } else if (word == "multipolygon") {
      Dimensions();
      Expect('(');
      do polygons.push_back(PolygonText());
      while (Comma());
      Expect(')');
    } else {
      throw LineError(line_, "expected POLYGON or MULTIPOLYGON, found " + EscapeControls(word));
    }
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == ';') ++pos_;
    SkipBlanks();
    if (pos_ < text_.size()) throw LineError(line_, "unexpected text after the polygon");
    return polygons;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) {
      if (text_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }
  // A word: letters, digits and "=" (for SRID=n).
  std::string_view Word(const char* expected) {
    SkipBlanks();
    const std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '=' || text_[pos_] == '_'))
      ++pos_;
    if (pos_ == start) throw LineError(line_, std::string("expected ") + expected);
    return text_.substr(start, pos_ - start);
  }
  void Dimensions() {
    SkipBlanks();
    if (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_]))) {
      const std::string word = Lower(Word("a dimension"));
      if (word == "empty") throw LineError(line_, "the polygon is empty");
      throw LineError(line_, "only 2-D coordinates are read (found " + EscapeControls(word) +
                                 "); export the polygons without Z or M values");
    }
  }
  void Expect(char c) {
    SkipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != c)
      throw LineError(line_, std::string("expected '") + c + "'" +
                                 (pos_ < text_.size()
                                      ? ", found '" + EscapeControls(text_.substr(pos_, 1)) + "'"
                                      : std::string(" at the end")));
    ++pos_;
  }
  bool Comma() {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == ',') {
      ++pos_;
      return true;
    }
    return false;
  }
  double Number() {
    SkipBlanks();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !IsBlank(text_[pos_]) && text_[pos_] != ',' && text_[pos_] != ')' &&
           text_[pos_] != '(')
      ++pos_;
    const std::string_view token = text_.substr(start, pos_ - start);
    const std::optional<double> v = ParseNumber(token);
    if (!v) throw LineError(line_, token.empty() ? "expected a number" : "not a number: " + EscapeControls(token));
    return *v;
  }
  WindowRing RingText() {
    Expect('(');
    WindowRing ring;
    do {
      const double x = Number();
      const double y = Number();
      SkipBlanks();
      if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != ')')
        throw LineError(line_, "a vertex holds more than two coordinates; export 2-D polygons");
      CountVertex(vertices_, line_);
      ring.push_back({x, y});
    } while (Comma());
    Expect(')');
    return ring;
  }
  WindowPolygon PolygonText() {
    Expect('(');
    WindowPolygon polygon;
    polygon.outer = RingText();
    while (Comma()) polygon.holes.push_back(RingText());
    Expect(')');
    return polygon;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  long line_ = 1;
  std::size_t vertices_ = 0;
};

std::vector<WindowPolygon> ReadVertexList(std::string_view text) {
  std::vector<WindowPolygon> polygons;
  WindowRing* ring = nullptr;
  long line_number = 0;
  std::size_t pos = 0, vertices = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::string word = Lower(line);
    if (word == "outer") {
      polygons.emplace_back();
      ring = &polygons.back().outer;
      continue;
    }
    if (word == "hole") {
      if (polygons.empty()) throw LineError(line_number, "a hole before the first \"outer\" line");
      polygons.back().holes.emplace_back();
      ring = &polygons.back().holes.back();
      continue;
    }
    // "x y", "x,y" or "x, y".
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    bool comma = false;
    while (i < line.size()) {
      while (i < line.size() && IsBlank(line[i])) ++i;
      if (i < line.size() && line[i] == ',') {
        if (comma || fields.empty()) throw LineError(line_number, "expected a vertex \"x y\", found: " + EscapeControls(line));
        comma = true;
        ++i;
        continue;
      }
      const std::size_t start = i;
      while (i < line.size() && !IsBlank(line[i]) && line[i] != ',') ++i;
      if (i > start) fields.push_back(line.substr(start, i - start));
    }
    if (fields.size() != 2)
      throw LineError(line_number, "expected a vertex \"x y\" or a line \"outer\" or \"hole\", found: " +
                                       EscapeControls(line));
    const std::optional<double> x = ParseNumber(fields[0]), y = ParseNumber(fields[1]);
    if (!x || !y) throw LineError(line_number, "not a number: " + EscapeControls(!x ? fields[0] : fields[1]));
    if (ring == nullptr) throw LineError(line_number, "a vertex before the first \"outer\" line");
    CountVertex(vertices, line_number);
    ring->push_back({*x, *y});
  }
  if (polygons.empty()) throw WindowTextError("the window file holds no polygon (no \"outer\" line)");
  return polygons;
}

// Whether the text is well-known text: its first word (after blank lines
// and # comments) names a polygon or an SRID.
bool LooksLikeWkt(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == '#') {
      pos = text.find('\n', pos);
      if (pos == std::string_view::npos) return false;
      continue;
    }
    break;
  }
  std::size_t end = pos;
  while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
  const std::string word = Lower(text.substr(pos, end - pos));
  if (word == "polygon" || word == "multipolygon" || word == "srid") return true;
  // Another geometry ("LINESTRING (...)"): refused as well-known text.
  while (end < text.size() && IsBlank(text[end])) ++end;
  return !word.empty() && end < text.size() && text[end] == '(';
}

}  // namespace

std::vector<WindowPolygon> ReadWindowRings(std::string_view text) {
  if (LooksLikeUtf16(text.substr(0, 512)))
    throw WindowTextError("the window file is UTF-16 text, not UTF-8: save it again as UTF-8 text (or convert it: "
                      "iconv -f UTF-16 -t UTF-8 FILE > window.txt)");
  // A byte-order mark, as some editors write before UTF-8 text, is no part of it.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  if (LooksLikeWkt(text)) {
    // Comment lines before the text are skipped as blanks would be.
    std::string body(text);
    std::size_t pos = 0;
    while (pos < body.size()) {
      std::size_t start = pos;
      while (start < body.size() && IsBlank(body[start]) && body[start] != '\n') ++start;
      if (start < body.size() && body[start] == '#') {
        const std::size_t end = std::min(body.find('\n', start), body.size());
        for (std::size_t i = start; i < end; ++i) body[i] = ' ';
        pos = end + 1;
        continue;
      }
      if (start < body.size() && body[start] == '\n') {
        pos = start + 1;
        continue;
      }
      break;
    }
    return WktReader(body).Read();
  }
  return ReadVertexList(text);
}

}  // namespace kalvor::tools
