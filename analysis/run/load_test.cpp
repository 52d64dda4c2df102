#include "analysis/run/load.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kalvor::run {
namespace {

using model::Limit;

std::string Plants(int count, const std::string& record) {
  std::string text;
  for (int i = 0; i < count; ++i) text += record;
  return text;
}

// The list of plants after the rectangle: what ends it, the limit it
// reaches, and what the map holds then. The loader itself writes nothing
// and stops nothing; it only says which limit the data reached.
TEST(ReadIndividuals, EndsTheListOrReturnsTheLimitReached) {
  struct Case {
    const char* what;
    std::string plants;
    Limit limit;
    int n, nsp;
  };
  const Case cases[] = {
      {"end record", "1 1 1\n2 2 2\n0\n9 9 9\n", Limit::kNone, 2, 2},
      {"end of the data", "1 1 1\n2 2 2\n", Limit::kNone, 2, 2},
      {"unreadable record", "1 1 1\nx 2 2\n1 3 3\n", Limit::kNone, 1, 1},
      {"identifier beyond a byte", "1 1 1\n200 2 2\n", Limit::kNone, 1, 1},
      {"identifier 101", "1 1 1\n1 1 1\n101 2 2\n0\n", Limit::kSpeciesId, 2, 1},
      {"negative identifier", "-1 2 2\n", Limit::kSpeciesId, 0, 0},
      {"identifier test before the end record", "127 1 1\n", Limit::kSpeciesId, 0, 0},
      {"gaps in the identifiers", "1 1 1\n5 1 1\n2 1 1\n", Limit::kNone, 3, 3},
      {"14,999 plants", Plants(model::kMaxPlants - 1, "3 1 1\n"), Limit::kNone, model::kMaxPlants - 1, 1},
      {"15,000th plant accepted", Plants(model::kMaxPlants, "3 1 1\n"), Limit::kIndividuals, model::kMaxPlants, 1},
  };
  for (const Case& c : cases) {
    io::RecordReader reader("0 10 0 10\n" + c.plants);
    auto m = std::make_unique<model::PointMap>();
    ASSERT_EQ(ReadRectangle(reader, *m), io::kReadOk) << c.what;
    EXPECT_EQ(ReadIndividuals(reader, *m), c.limit) << c.what;
    EXPECT_EQ(m->n, c.n) << c.what;
    EXPECT_EQ(m->nsp, c.nsp) << c.what;
  }
}

TEST(ReadRectangle, ReturnsTheErrorOfAFailedReadAndChecksTheArea) {
  auto m = std::make_unique<model::PointMap>();
  io::RecordReader short_record("0 10 0\n");
  EXPECT_EQ(ReadRectangle(short_record, *m), io::kErrEndOfFile);
  io::RecordReader word("0 ten 0 10\n");
  EXPECT_EQ(ReadRectangle(word, *m), io::kErrRealForm);
  io::RecordReader refused = io::RecordReader::Refused();
  EXPECT_EQ(ReadRectangle(refused, *m), io::kErrRefused);

  for (const char* rectangle : {"0 0 0 10", "0 10 5 5", "10 0 0 10", "0 10 10 -5"}) {
    io::RecordReader reader(rectangle);
    ASSERT_EQ(ReadRectangle(reader, *m), io::kReadOk) << rectangle;
    EXPECT_EQ(CheckArea(*m), Limit::kEmptyArea) << rectangle;
  }
  io::RecordReader reader("0 10 0 5");
  ASSERT_EQ(ReadRectangle(reader, *m), io::kReadOk);
  EXPECT_EQ(CheckArea(*m), Limit::kNone);
  EXPECT_EQ(m->area, 50.0f);
}

}  // namespace
}  // namespace kalvor::run
