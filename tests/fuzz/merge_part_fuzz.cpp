// Fuzz target: reading a part of a kalvor-test run split over processes,
// and merging it.
//
// Input: a choice byte (whether to seal the text again as kalvor-test
// seals a part, so that the reading of its contents is reached), then the
// text of the part.
//
// Properties: a part is refused with a PartError of one line, nothing
// else; a part read holds the curves of its slice, `points` values each,
// finite or not as written; written again it reads back to the same bits;
// and merged alone it gives its curves when it is the run's one slice, or
// names the missing slices.
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/byte_source.h"
#include "inference/digest.h"
#include "inference/part_file.h"

namespace kalvor::fuzz {
namespace {

using namespace forest;

// The run line made the digest of the lines from the first argument to
// "points:", the end line the digest of all before it, where they are found.
std::string Resealed(std::string text) {
  const std::size_t run = text.find("\nrun: ");
  const std::size_t identity = run == std::string::npos ? run : text.find('\n', run + 1);
  const std::size_t slice = text.find("\nslice: ");
  if (identity != std::string::npos && slice != std::string::npos && identity < slice && run + 6 + 64 <= identity)
    text.replace(run + 6, identity - run - 6, Sha256Hex(std::string_view(text).substr(identity + 1, slice - identity)));
  const std::size_t end = text.rfind("end: ");
  if (end != std::string::npos && (end == 0 || text[end - 1] == '\n'))
    text = text.substr(0, end) + "end: " + Sha256Hex(std::string_view(text).substr(0, end)) + "\n";
  return text;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  return true;
}

void Run(bool reseal, std::string text) {
  if (reseal) text = Resealed(std::move(text));
  RunPart part;
  try {
    part = ReadPart(text);
  } catch (const PartError& e) {
    FUZZ_CHECK(std::string_view(e.what()).find('\n') == std::string_view::npos, e.what());
    return;
  }
  const RunIdentity& run = part.run;
  FUZZ_CHECK(run.slices >= 1 && part.slice >= 1 && part.slice <= run.slices, "slice");
  const auto [first, last] = SliceRange(run.simulations, run.slices, part.slice);
  const std::size_t simulations = last >= first ? static_cast<std::size_t>(last - first + 1) : 0;
  FUZZ_CHECK(part.curves.size() == simulations * static_cast<std::size_t>(run.points), "curves of another length");
  const RunPart again = ReadPart(PartText(part));
  FUZZ_CHECK(again.run == run && again.slice == part.slice && SameBits(again.curves, part.curves),
             "written again, the part reads back otherwise");
  try {
    const std::vector<double> merged = MergeParts({part}, {"part"});
    FUZZ_CHECK(run.slices == 1 && SameBits(merged, part.curves), "a merge of one part");
  } catch (const PartError& e) {
    FUZZ_CHECK(run.slices > 1 && std::string_view(e.what()).find("missing") != std::string_view::npos, e.what());
  }
}

}  // namespace
}  // namespace kalvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kalvor::fuzz::ByteSource in(data, size);
  const bool reseal = in.Flag();
  kalvor::fuzz::Run(reseal, in.Rest());
  return 0;
}
