// The work files of the simulated maps as their records are written one
// by one in free form and in the (16I5) layout, byte for byte, and the
// positions that reading the simulated map back gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/io/format.h"
#include "analysis/io/reader.h"
#include "analysis/io/report.h"

namespace kalvor::io {
namespace {

// Joins the records separately from the code under test, so that a mistake in its line ends would
// show up as a difference.
std::string Records(const std::vector<std::string>& records) {
  std::string text;
  for (const std::string& r : records) text += r + "\r\n";
  return text;
}

// The simulated map written statement by statement.
std::string PlainSimulatedMapText(const model::PointMap& map) {
  const Value rectangle[] = {map.xmin, map.xmax, map.ymin, map.ymax};
  std::string text = Records(FormatFree(rectangle));
  for (int i = 0; i < map.n; ++i) {
    const Value plant[] = {std::int64_t{map.isp[i]}, map.x[i], map.y[i]};
    text += Records(FormatFree(plant));
  }
  const Value end[] = {std::int64_t{0}};
  return text + Records(FormatFree(end));
}

// Compares bytes rather than values: 0.0 and -0.0 count as different, and a NaN equals another
// with the same bits, the reverse of what == gives.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Positions of every kind a simulated map can hold: in the unit square and
// in wide rectangles, tiny and huge, negative, zeros, and the ends of the
// float range; with `odd` also infinities and NaN.
std::unique_ptr<model::PointMap> RandomMap(std::mt19937& random, int n, bool odd) {
  auto map = std::make_unique<model::PointMap>();
  map->xmin = -5, map->xmax = 1000, map->ymin = 0, map->ymax = 2.5e7f;
  map->n = n;
  std::uniform_real_distribution<double> magnitude(-9, 9);
  auto position = [&]() -> float {
    switch (random() % 8) {
      case 0: return static_cast<float>(std::uniform_real_distribution<double>(0, 1000)(random));
      case 1: return static_cast<float>(std::pow(10.0, magnitude(random)));
      case 2: return -static_cast<float>(std::pow(10.0, magnitude(random)));
      case 3: return random() % 2 ? 0.0f : -0.0f;
      // The float just below a power of ten, from 1e-7 to 1e7. Rounding it to seven digits can
      // carry into a new leading digit, which changes the length of the number.
      case 4: return std::nextafter(static_cast<float>(std::pow(10.0, static_cast<int>(random() % 15) - 7)), 0.0f);
      // Fractions that are exact in binary, some of them exactly halfway between two seven-digit
      // decimals. For example, 1/2048 is 4.8828125E-04, which tests how ties are rounded.
      case 5: return static_cast<float>(std::ldexp(static_cast<double>(random() % 4096), -static_cast<int>(random() % 12)));
      case 6:
        if (odd) {
          const float specials[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
          return specials[random() % 3];
        }
        return std::numeric_limits<float>::max();
      default: return static_cast<float>(std::uniform_real_distribution<double>(-1e6, 1e8)(random));
    }
  };
  for (int i = 0; i < n; ++i) {
    // Covers the whole range from -128 to 127, so negative identifiers and the four-character -128
    // occur as well.
    map->isp[i] = static_cast<std::int8_t>(static_cast<int>(random() % 256) - 128);
    map->x[i] = position();
    map->y[i] = position();
  }
  return map;
}

TEST(WorkFiles, SimulatedMapTextIsWhatItsStatementsWrite) {
  std::mt19937 random(11);
  for (int map = 0; map < 40; ++map) {
    // Map 0 has no plants. Every fourth map, from map 3 on, may hold infinities and NaN and so
    // reach the general formatter instead of the fixed-length records.
    const auto m = RandomMap(random, map == 0 ? 0 : 500, map % 4 == 3);
    ASSERT_EQ(SimulatedMapText(*m), PlainSimulatedMapText(*m)) << "map " << map;
  }
}

TEST(WorkFiles, PositionsReadBackAsTheReaderReadsThem) {
  std::mt19937 random(12);
  for (int map = 0; map < 40; ++map) {
    const auto m = RandomMap(random, 800, map % 4 == 3);
    std::vector<float> x(static_cast<std::size_t>(m->n)), y(x.size());
    bool read = false;
    const std::string text = SimulatedMapText(*m, x, y, read);
    ASSERT_EQ(text, PlainSimulatedMapText(*m));
    // The general reader goes through the same text as the reference. The rectangle has to be read
    // first to bring it to the first plant.
    RecordReader reader(text);
    float rectangle[4];
    const Target first[] = {&rectangle[0], &rectangle[1], &rectangle[2], &rectangle[3]};
    ASSERT_EQ(reader.ReadFree(first), kReadOk);
    bool all = true;
    for (int i = 0; i < m->n; ++i) {
      std::int8_t species = 0;
      float rx = 0, ry = 0;
      const Target record[] = {&species, &rx, &ry};
      // A record that cannot be read ends the comparison. What matters then is that
      // SimulatedMapText reported failure too, which the last check compares.
      if (reader.ReadFree(record) != kReadOk) {
        all = false;
        break;
      }
      ASSERT_EQ(species, m->isp[i]);
      // The returned positions are compared only after a full success, because a failed read
      // leaves the rest of the arrays unfilled.
      if (read) {
        ASSERT_TRUE(SameBits(x[static_cast<std::size_t>(i)], rx)) << m->x[i] << " read back as " << rx;
        ASSERT_TRUE(SameBits(y[static_cast<std::size_t>(i)], ry)) << m->y[i] << " read back as " << ry;
      }
    }
    EXPECT_EQ(read, all) << "map " << map;
  }
}

// Checks the quick reader against the general one bit for bit, since ReadBack treats their results
// as interchangeable.
TEST(WorkFiles, FixedFormRealsReadAsTheReaderReadsThem) {
  // Texts of seven significant digits, as written, and of up to thirteen.
  std::mt19937 random(13);
  for (int i = 0; i < 400000; ++i) {
    const bool written = i % 2 == 0;
    const int integer_digits = 1 + static_cast<int>(random() % 7);
    std::string text = random() % 2 ? "-" : "";
    text += static_cast<char>('1' + random() % 9);
    for (int d = 1; d < integer_digits; ++d) text += static_cast<char>('0' + random() % 10);
    text += '.';
    // There are six decimals in either case. A "written" text has seven significant digits and
    // then zeros: with 3 integer digits, decimals 0 to 3 are random and the last two are '0'. The
    // other texts have random decimals throughout, up to 7 + 6 = 13 digits.
    for (int d = 0; d < 6; ++d)
      text += !written || d < 7 - integer_digits ? static_cast<char>('0' + random() % 10) : '0';
    float fast = 0, plain = 0;
    ASSERT_TRUE(ReadFixedFreeFormReal(text, fast)) << text;
    RecordReader reader(text);
    const Target target[] = {&plain};
    ASSERT_EQ(reader.ReadFree(target), kReadOk);
    ASSERT_TRUE(SameBits(fast, plain)) << text << ": " << fast << " against " << plain;
  }
  float value = 0;
  // Forms the quick reader must refuse: an exponent, five or seven decimals, eight integer digits,
  // a comma, an empty text, a lone sign and a trailing blank. A refusal is no error in ReadBack,
  // which then turns to the general reader.
  for (const char* other : {"5.000000E-01", "12.34568", "1234.5678901", "12345678.000000", "1,5", "", "-", "1.000000 "})
    EXPECT_FALSE(ReadFixedFreeFormReal(other, value)) << other;
}

TEST(WorkFiles, RankOrderTextIsWhatTheLayoutWrites) {
  static const Layout layout = Layout::Parse("(16I5)");
  std::mt19937 random(14);
  // The sizes lie on and around multiples of 16, where a line end could be lost or doubled, and
  // include the empty list with its separate branch.
  for (const int n : {0, 1, 15, 16, 17, 32, 33, 1000}) {
    std::vector<std::int16_t> idx(static_cast<std::size_t>(n));
    // About a quarter of the values span the full 16-bit range, so negative ones occur, including
    // some such as -32768 that are too wide for five columns. The others are from 0 to 14999.
    for (auto& v : idx)
      v = static_cast<std::int16_t>(random() % 4 == 0 ? static_cast<int>(random() % 65536) - 32768
                                                      : static_cast<int>(random() % 15000));
    std::vector<Value> values(idx.begin(), idx.end());
    for (std::size_t i = 0; i < idx.size(); ++i) values[i] = std::int64_t{idx[i]};
    EXPECT_EQ(RankOrderText(idx), Records(FormatLayout(layout, values))) << n << " values";
  }
}

}  // namespace
}  // namespace kalvor::io
