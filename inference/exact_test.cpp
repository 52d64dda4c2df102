#include "inference/exact.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kalvor::forest {
namespace {

TEST(Orientation, SignsOfPlainTurns) {
  struct Case {
    Point a, b, c;
    int sign;
  };
  const Case cases[] = {
      {{0, 0}, {1, 0}, {0, 1}, 1},       // left turn
      {{0, 0}, {1, 0}, {0, -1}, -1},     // right turn
      {{0, 0}, {1, 0}, {5, 0}, 0},       // on the line beyond b
      {{0, 0}, {1, 0}, {-3, 0}, 0},      // on the line before a
      {{2, 3}, {2, 3}, {7, 1}, 0},       // a = b
      {{2, 3}, {7, 1}, {2, 3}, 0},       // c = a
      {{1e100, 0}, {-1e100, 0}, {0, 1e-100}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Orientation(c.a, c.b, c.c), c.sign) << c.c.x << " " << c.c.y;
    // Swapping two points flips the sign; a cyclic shift keeps it.
    EXPECT_EQ(Orientation(c.b, c.a, c.c), -c.sign);
    EXPECT_EQ(Orientation(c.b, c.c, c.a), c.sign);
  }
}

// Points a few units of the last place off the line y = x, where the
// rounded determinant is noise: the exact sign is that of y - x.
TEST(Orientation, ExactNextToTheLine) {
  const Point a{12, 12}, b{24, 24};
  const double ulp = std::ldexp(1.0, -53);
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      const Point p{0.5 + i * ulp, 0.5 + j * ulp};
      const int expected = (j > i) - (j < i);
      EXPECT_EQ(Orientation(a, b, p), expected) << i << " " << j;
      EXPECT_EQ(Orientation(p, a, b), expected) << i << " " << j;
    }
}

TEST(Segments, MeetingAndApart) {
  struct Case {
    Point a, b, c, d;
    bool meet;
  };
  const Case cases[] = {
      {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},    // proper crossing
      {{0, 0}, {2, 0}, {1, 0}, {1, 5}, true},    // T: an end on the other segment
      {{0, 0}, {2, 0}, {2, 0}, {3, 1}, true},    // common end
      {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true},    // collinear overlap
      {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false},   // collinear, apart
      {{0, 0}, {2, 0}, {1, 1e-9}, {1, 5}, false},  // just above
      {{0, 0}, {1, 1}, {0, 1}, {0.4, 0.6}, false},  // stops short of the line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SegmentsMeet(c.a, c.b, c.c, c.d), c.meet) << c.c.x << "," << c.c.y;
    EXPECT_EQ(SegmentsMeet(c.c, c.d, c.a, c.b), c.meet);
    EXPECT_EQ(SegmentsMeet(c.b, c.a, c.d, c.c), c.meet);
  }
}

TEST(ExactRange, RefusesWhatTheProductsCannotHold) {
  EXPECT_TRUE(ExactRange(0.0));
  EXPECT_TRUE(ExactRange(-1e100));
  EXPECT_TRUE(ExactRange(1e-100));
  EXPECT_FALSE(ExactRange(1e101));
  EXPECT_FALSE(ExactRange(1e-101));
  EXPECT_FALSE(ExactRange(NAN));
  EXPECT_FALSE(ExactRange(INFINITY));
}

}  // namespace
}  // namespace kalvor::forest
