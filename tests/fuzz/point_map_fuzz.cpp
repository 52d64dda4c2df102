// Fuzz target: the point map loader with its limit checks, through the
// channels on an in-memory file system, then the densities and the rank
// order written to the ranking file and read back.
//
// Input: a flag byte, a repeat byte, then the map text. With the flag's low
// bit set, the records after the first line are repeated (repeat byte + 1)
// times 64 over, so that the limit of 15,000 plants is within reach.
//
// Properties: a bad rectangle is a READ failure of the map with one of the
// reading error numbers; a limit is one of the three of the plant list,
// and the loader writes nothing to the report; otherwise the counts agree with
// the plants read (every accepted id in 1..100, N below 15,000, NF summing to
// N, NSP the number of ids seen), a second pass reads the same map, the
// densities are finite and not negative, the rank order fits the map and
// reads back unchanged, and a rank order of other data does not fit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "analysis/io/channel.h"
#include "analysis/model/run_state.h"
#include "analysis/run/load.h"
#include "analysis/io/report.h"
#include "tests/fuzz/byte_source.h"
#include "tests/fuzz/streams.h"

namespace kalvor::fuzz {
namespace {

bool ReadingError(int code) {
  return code == io::kErrEndOfFile || (code >= io::kErrIntRange && code <= io::kErrRealRange) ||
         code == io::kErrCount || code == io::kErrSecondCount || code == io::kErrForm;
}

void CheckCounts(const model::PointMap& m) {
  FUZZ_CHECK(m.n >= 0 && m.n < model::kMaxPlants, std::to_string(m.n));
  FUZZ_CHECK(m.nsp >= 0 && m.nsp <= model::kMaxSpecies, std::to_string(m.nsp));
  std::int64_t total = 0;
  int seen = 0;
  for (int k = 1; k <= model::kMaxSpecies; ++k) {
    total += m.nf[k];
    FUZZ_CHECK((m.ipr[k] == 1) == (m.nf[k] > 0), "IPR against NF");
    seen += m.ipr[k];
  }
  FUZZ_CHECK(total == m.n, "NF does not sum to N");
  FUZZ_CHECK(seen == m.nsp, "NSP");
  for (int i = 0; i < m.n; ++i) FUZZ_CHECK(m.isp[i] >= 1 && m.isp[i] <= model::kMaxSpecies, "id");
}

void CheckSameMap(const model::PointMap& a, const model::PointMap& b) {
  FUZZ_CHECK(a.n == b.n && a.nsp == b.nsp && a.nf == b.nf, "second pass counts");
  for (int i = 0; i < a.n; ++i) {
    FUZZ_CHECK(a.isp[i] == b.isp[i], "second pass id");
    FUZZ_CHECK(std::memcmp(&a.x[i], &b.x[i], sizeof(float)) == 0, "second pass x");
    FUZZ_CHECK(std::memcmp(&a.y[i], &b.y[i], sizeof(float)) == 0, "second pass y");
  }
}

void Run(const std::string& text) {
  QuietChannels quiet("map.dat", text);
  io::Channels& ch = quiet.ch;
  ch.Open(io::kUnitMap, "map.dat");
  ch.Open(io::kUnitRank, "rank.dat");
  ch.Open(io::kUnitReport, "report.txt");
  auto s = std::make_unique<model::RunState>();
  model::PointMap& m = s->map;

  try {
    run::ReadRectangle(ch, io::kUnitMap, m);
  } catch (const io::IoFailure& f) {
    FUZZ_CHECK(f.statement == "READ" && f.name == "map.dat", f.statement + f.name);
    FUZZ_CHECK(ReadingError(f.code), std::to_string(f.code));
    return;
  }

  const model::Limit limit = run::ReadIndividuals(ch.Reader(io::kUnitMap), m);
  ch.Close(io::kUnitReport);
  FUZZ_CHECK(quiet.fs.files["report.txt"].empty(), "the loader writes nothing");
  if (limit != model::Limit::kNone) {
    FUZZ_CHECK(limit == model::Limit::kSpeciesId || limit == model::Limit::kIndividuals ||
                   limit == model::Limit::kSpeciesCount,
               std::string(io::LimitMessage(limit)));
    return;
  }
  CheckCounts(m);

  // Every pass reads the same file again.
  auto again = std::make_unique<model::PointMap>();
  ch.Rewind(io::kUnitMap);
  run::ReadRectangle(ch, io::kUnitMap, *again);
  FUZZ_CHECK(run::ReadIndividuals(ch.Reader(io::kUnitMap), *again) == model::Limit::kNone, "second pass limit");
  CheckSameMap(m, *again);

  if (m.width > 0.0f && m.height > 0.0f && std::isfinite(m.area) && m.area > 0.0f) {
    run::ComputeDensities(m, s->dens);
    for (int k = 1; k <= m.nsp; ++k) FUZZ_CHECK(std::isfinite(s->dens[k]) && s->dens[k] >= 0.0, "density");
  }

  const std::span<std::int16_t> idx(s->idx.data(), static_cast<std::size_t>(m.n));
  run::ComputeRankOrder(m, idx);
  FUZZ_CHECK(run::RankOrderFits(m, idx), "computed rank order does not fit");
  ch.WriteText(io::kUnitRank, io::RankOrderText(idx));
  ch.Rewind(io::kUnitRank);
  std::array<std::int16_t, model::kMaxPlants> back{};
  const std::span<std::int16_t> read_back(back.data(), idx.size());
  ch.ReadRankOrder(io::kUnitRank, read_back);
  FUZZ_CHECK(std::equal(idx.begin(), idx.end(), read_back.begin()), "rank order read back");

  // A rank order saved for other data: the first and last plants swapped
  // when their x differ, or a plant number past N.
  if (m.n >= 2) {
    std::swap(read_back.front(), read_back.back());
    const bool differ = m.x[read_back.front() - 1] != m.x[read_back.back() - 1];
    if (differ) FUZZ_CHECK(!run::RankOrderFits(m, read_back), "swapped rank order fits");
    std::swap(read_back.front(), read_back.back());
  }
  if (m.n >= 1) {
    read_back.back() = static_cast<std::int16_t>(m.n + 1);
    FUZZ_CHECK(!run::RankOrderFits(m, read_back), "plant number past N fits");
  }
  ch.CloseAll();
}

}  // namespace
}  // namespace kalvor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kalvor::fuzz::ByteSource in(data, size);
  const std::uint8_t flags = in.Byte();
  const std::size_t repeats = (in.Byte() + std::size_t{1}) * 64;
  std::string text = in.Rest();
  if (flags & 1) {
    const std::size_t first_end = text.find('\n');
    if (first_end != std::string::npos && first_end + 1 < text.size()) {
      const std::string head = text.substr(0, first_end + 1);
      const std::string body = text.substr(first_end + 1);
      if (body.size() * repeats <= (std::size_t{1} << 22)) {
        std::string big = head;
        big.reserve(head.size() + body.size() * repeats);
        for (std::size_t k = 0; k < repeats; ++k) big += body;
        text = std::move(big);
      }
    }
  }
  kalvor::fuzz::Run(text);
  return 0;
}
