/*
 * Builds the text of a point map from a rectangle and a list of plants. The setters return the
 * object itself so that calls chain, and no number is formatted until the text is asked for. A
 * choice of decimals or line ends therefore also holds for plants added before it.
 */
#include "tests/support/point_map_text.h"

#include <charconv>
#include <cstdio>

namespace suite::support {
namespace {

// A negative count of decimals selects the shortest form that reads back as the same double, so
// 0.001 stays "0.001"; otherwise 2 with three decimals gives "2.000".
std::string Number(double value, int decimals) {
  char text[64];
  if (decimals >= 0) {
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
  }
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end);
}

}  // namespace

std::string Crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

PointMapText::PointMapText(double xmin, double xmax, double ymin, double ymax)
    : xmin_(xmin), xmax_(xmax), ymin_(ymin), ymax_(ymax) {}

PointMapText& PointMapText::Add(int species, double x, double y) {
  plants_.push_back({species, x, y});
  return *this;
}

PointMapText& PointMapText::Add(const std::vector<Plant>& plants) {
  plants_.insert(plants_.end(), plants.begin(), plants.end());
  return *this;
}

PointMapText& PointMapText::Decimals(int decimals) {
  decimals_ = decimals;
  return *this;
}

PointMapText& PointMapText::UnixLines() {
  line_end_ = "\n";
  return *this;
}

PointMapText& PointMapText::EndRecord(std::string record) {
  end_record_ = std::move(record);
  return *this;
}

std::string PointMapText::Line(const std::string& text) const { return text + line_end_; }

std::string PointMapText::PlantRecords() const {
  std::string text;
  for (const Plant& p : plants_)
    text += Line(std::to_string(p.species) + " " + Number(p.x, decimals_) + " " + Number(p.y, decimals_));
  return text;
}

std::string PointMapText::Text() const {
  // The rectangle is written in the shortest form whatever Decimals was given; that setting
  // reaches the plant records only.
  std::string text = Line(Number(xmin_, -1) + " " + Number(xmax_, -1) + " " + Number(ymin_, -1) + " " +
                          Number(ymax_, -1));
  text += PlantRecords();
  if (!end_record_.empty()) text += Line(end_record_);
  return text;
}

std::vector<Plant> SpreadPlants(int n) {
  std::vector<Plant> plants;
  for (int i = 0; i < n; ++i) {
    // Neither 37 nor 61 shares a factor with 100, so each coordinate takes all 100 values before
    // it repeats. For i = 2, x is 74 and y is 135 % 100 = 35, which puts the plant at 7.4, 3.5.
    // From i = 100 on the positions recur.
    const int x = (i * 37) % 100, y = (i * 61 + 13) % 100;
    plants.push_back({1 + i % 3, x / 10.0, y / 10.0});
  }
  return plants;
}

}  // namespace suite::support
