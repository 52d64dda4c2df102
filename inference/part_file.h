// One part of a run whose simulations are split over processes (slice K
// of N), and the merge that checks the parts belong together.
//
// A part is text: a check of its own contents, the run it belongs to (the
// options of the run, the digests of its input files, the number of
// simulations and of slices) and the curve of every simulation of its
// slice, each value written so that it reads back to the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvor::forest {

// A part is read as a stream: lines before its curves of at most
// kMaxPartHeadLine bytes, and at most kMaxPartValues values in a run (as
// many as kalvor-test keeps), so that memory stays bounded whatever the
// input.
inline constexpr std::size_t kMaxPartHeadLine = std::size_t{1} << 20;
inline constexpr long long kMaxPartValues = 10'000'000;
// The values of the local terms' envelope a part may hold (rows times 2k).
inline constexpr long long kMaxPartLocalValues = 200'000'000;

class PartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RunIdentity {
  std::vector<std::string> command;                          // the options of the run, without the split
  std::vector<std::pair<std::string, std::string>> inputs;   // (role, SHA-256 of the file), e.g. ("map", ...)
  int simulations = 0;                                       // N simulated curves in the whole run
  int slices = 0;                                            // parts the run is split into
  int points = 0;                                            // values per curve

  std::string Digest() const;
  friend bool operator==(const RunIdentity&, const RunIdentity&) = default;
};

// The extremes of every local term's information over a slice's
// simulations (the null envelope of kalvor-test --local): per row the
// values seen, then min(count, k) smallest and as many largest, kept.
struct LocalPart {
  int k = 0;  // 0: none
  std::vector<std::uint64_t> count;
  std::vector<double> values;  // row after row

  friend bool operator==(const LocalPart&, const LocalPart&) = default;
};

struct RunPart {
  RunIdentity run;
  int slice = 0;               // 1..run.slices
  std::vector<double> curves;  // the slice's simulated curves in order, `points` values each
  LocalPart local;
};

// Simulations first..last (numbers from 1, both included) of slice `slice`
// (1..slices) of `simulations`: the slices are consecutive and differ in
// size by one at most. first > last for an empty slice.
std::pair<int, int> SliceRange(int simulations, int slices, int slice);

// "K/N" with 1 <= K <= N; nothing otherwise.
bool ParseSlice(std::string_view text, int& slice, int& slices);

std::string PartText(const RunPart& part);
// Throws PartError (without the file's name) when the text is no complete,
// intact part; a read that fails ends it early (the caller looks at the
// stream's state).
RunPart ReadPart(std::istream& in);
RunPart ReadPart(std::string_view text);

// The simulated curves 1..N of the run, from parts read from the files
// `names` (same order). Throws PartError naming the file at fault when the
// parts belong to different runs, a slice is missing or given twice.
std::vector<double> MergeParts(const std::vector<RunPart>& parts, const std::vector<std::string>& names);

}  // namespace kalvor::forest
