#include "inference/part_file.h"

#include <gtest/gtest.h>

#include "tools/common/endless_input_test_support.h"

#include <bit>
#include <cmath>
#include <limits>

#include "inference/digest.h"

namespace kalvor::forest {
namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  Sha256 pieces;  // a million a's, added in uneven pieces across the blocks
  for (int added = 0; added < 1000000;) {
    const int size = std::min(1000000 - added, 1 + added % 97);
    pieces.Add(std::string(static_cast<std::size_t>(size), 'a'));
    added += size;
  }
  EXPECT_EQ(pieces.Hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(SliceRange, SlicesCoverEverySimulationOnce) {
  for (int simulations : {1, 7, 999, 2499})
    for (int slices : {1, 2, 3, 4, 16, 1000}) {
      int next = 1;
      for (int k = 1; k <= slices; ++k) {
        const auto [first, last] = SliceRange(simulations, slices, k);
        ASSERT_EQ(first, next) << simulations << " " << slices << " " << k;
        ASSERT_GE(last, first - 1);
        ASSERT_LE(last - first + 1, simulations / slices + 1);
        next = last + 1;
      }
      EXPECT_EQ(next, simulations + 1);
    }
  int k = 0, n = 0;
  EXPECT_TRUE(ParseSlice("3/4", k, n));
  EXPECT_EQ(k, 3);
  EXPECT_EQ(n, 4);
  for (const char* bad : {"0/4", "5/4", "4", "1/0", "a/b", "1/4x", "-1/4", ""}) EXPECT_FALSE(ParseSlice(bad, k, n)) << bad;
}

RunPart MakePart(int slice, int slices = 3, double tweak = 0.0) {
  RunPart part;
  part.run.command = {"map.csv", "--radius", "1", "--seed", "7", "--title", "50% stand\tnorth\n"};
  part.run.inputs = {{"map", Sha256Hex("the map")}, {"window", Sha256Hex("the window")}};
  part.run.simulations = 10;
  part.run.slices = slices;
  part.run.points = 3;
  part.slice = slice;
  const auto [first, last] = SliceRange(10, slices, slice);
  for (int sim = first; sim <= last; ++sim)
    for (double v : {0.1 * sim + tweak, -1.0 / sim, 1e-310 * sim}) part.curves.push_back(v);
  return part;
}

TEST(PartFile, ReadsBackToTheSameBits) {
  RunPart part = MakePart(2);
  part.curves[0] = -0.0;
  part.curves[1] = std::numeric_limits<double>::quiet_NaN();
  part.curves[2] = -std::numeric_limits<double>::infinity();
  const RunPart back = ReadPart(PartText(part));
  EXPECT_EQ(back.run, part.run);
  EXPECT_EQ(back.slice, 2);
  ASSERT_EQ(back.curves.size(), part.curves.size());
  for (std::size_t i = 0; i < part.curves.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.curves[i]), std::bit_cast<std::uint64_t>(part.curves[i])) << i;
  EXPECT_EQ(PartText(back), PartText(part));
  // With the extremes of the local terms: rows that saw fewer values than
  // k, none, and more.
  part.local.k = 2;
  part.local.count = {1, 0, 5};
  part.local.values = {0.25, 0.25, -1.5, 2.0, 3.5, 1e-310};
  const RunPart with_local = ReadPart(PartText(part));
  EXPECT_EQ(with_local.local, part.local);
  EXPECT_EQ(PartText(with_local), PartText(part));
  EXPECT_NE(PartText(part).find("\nlocal: 3 2\nrow 1: 0.25 0.25\nrow 0:\nrow 5: -1.5 2 3.5 1e-310\nend: "),
            std::string::npos)
      << PartText(part);
}

TEST(PartFile, DamagedOrForeignTextIsRefused) {
  const std::string text = PartText(MakePart(1));
  struct Case {
    std::string text;
    const char* message;
  };
  std::string edited = text;
  edited[edited.find("simulation 2: ") + 14] = '9';  // a value changed
  std::string other_options = text;
  other_options.replace(other_options.find("--seed"), 6, "--SEED");
  const Case cases[] = {
      {"radius,observed\n", "not a part of a kalvor-test run"},
      {text.substr(0, text.size() / 2), "ends early"},
      {text.substr(0, text.rfind("end: ")), "ends early"},
      {edited, "its end line does not match its contents"},
      {other_options, "its run line does not match its contents"},
      {text + "more\n", "text after the end line"},
  };
  for (const Case& c : cases) {
    try {
      ReadPart(c.text);
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const PartError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A part is read as a stream: an endless or huge input ends with its
// refusal after a bounded read.
TEST(PartFile, AnEndlessInputIsRefusedAfterABoundedRead) {
  const std::string text = PartText(MakePart(1));
  const std::string head = text.substr(0, text.find("simulation 1:"));
  struct Case {
    std::string start, pattern;
    const char* message;
    std::size_t bound;  // bytes read at most
  };
  const Case cases[] = {
      {"", std::string(1, '\0'), "not a part of a kalvor-test run", 8192},
      {"", "\n", "not a part of a kalvor-test run", 8192},
      {"# kalvor-test part 1\nrun: 0\n", "argument: x\n", "more arguments than a command line holds", 2 << 20},
      {"# kalvor-test part 1\n", "x", "a line longer than a part holds", kMaxPartHeadLine + 8192},
      {head, "simulation 1: 0.5", "a line longer than a part holds", 8192},  // 3 values a line
  };
  for (const Case& c : cases) {
    tools::EndlessStream in(c.pattern, c.start);
    try {
      ReadPart(in);
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const PartError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_LE(in.consumed(), c.bound) << c.message;
  }
}

TEST(MergeParts, GivesTheCurvesInSimulationOrderWhateverTheOrderOfTheParts) {
  const std::vector<RunPart> parts = {MakePart(3), MakePart(1), MakePart(2)};
  const std::vector<double> curves = MergeParts(parts, {"c", "a", "b"});
  ASSERT_EQ(curves.size(), 30u);
  for (int sim = 1; sim <= 10; ++sim) EXPECT_EQ(curves[static_cast<std::size_t>(sim - 1) * 3], 0.1 * sim);
}

TEST(MergeParts, RefusesPartsThatDoNotMakeOneRun) {
  RunPart other_map = MakePart(2);
  other_map.run.inputs[0].second = Sha256Hex("another map");
  RunPart other_seed = MakePart(2);
  other_seed.run.command[4] = "8";
  RunPart other_flag = MakePart(2);
  other_flag.run.command.insert(other_flag.run.command.begin() + 3, "--allow-outside");
  RunPart other_map_name = MakePart(2);
  other_map_name.run.command[0] = "../map.csv";
  RunPart other_split = MakePart(2, 4);
  RunPart other_count = MakePart(2);
  other_count.run.simulations = 11;
  struct Case {
    std::vector<RunPart> parts;
    const char* message;
  };
  const Case cases[] = {
      {{MakePart(1), other_map, MakePart(3)}, "p2 and p1 are parts of different runs: they were computed from different input files"},
      {{MakePart(1), other_seed, MakePart(3)},
       "p2 and p1 are parts of different runs: their options differ: --seed 8 in p2, --seed 7 in p1"},
      {{MakePart(1), other_flag, MakePart(3)},
       "p2 and p1 are parts of different runs: their options differ: --allow-outside in p2, no --allow-outside in p1"},
      {{MakePart(1), other_map_name, MakePart(3)},
       "p2 and p1 are parts of different runs: their options differ: MAP ../map.csv in p2, MAP map.csv in p1"},
      {{MakePart(1), other_split, MakePart(3)}, "different numbers of slices"},
      {{MakePart(1), other_count, MakePart(3)}, "their numbers of simulations differ"},
      {{MakePart(1), MakePart(3), MakePart(1)}, "slice 1 of 3 is given twice: p1 and p3"},
      {{MakePart(1), MakePart(3)}, "slice 2 of 3 is missing"},
      {{MakePart(2)}, "slices 1, 3 of 3 are missing"},
  };
  for (const Case& c : cases) {
    try {
      MergeParts(c.parts, {"p1", "p2", "p3"});
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const PartError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace kalvor::forest
