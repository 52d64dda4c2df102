#include "analysis/run/load.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/io/report.h"
#include "analysis/run/random_map.h"
#include "analysis/stats/cell_grid.h"

namespace kalvor::run {

using io::Channels;
using io::Target;
using model::Limit;
using model::RunState;

// ---- parameters -----------------------------------------------------------

void ReadParameters(Channels& ch, RunState& s) {
  model::Params& p = s.params;
  ch.Open(io::kUnitParams, "SAMP.ST$");
  const Target record1[] = {&p.ia, &p.iord, &p.init, &p.r, &p.sm, &p.cr};
  ch.ReadFree(io::kUnitParams, record1);
  const Target record2[] = {&p.ifsub};
  ch.ReadFree(io::kUnitParams, record2);
  s.r0 = static_cast<float>(p.r);
  ch.ReadText(io::kUnitParams, p.title, model::kTitleLength);

  ch.ReadText(io::kUnitParams, p.fnin, model::kNameLength);
  ch.Open(io::kUnitMap, p.fnin);
  ch.ReadText(io::kUnitParams, p.fnrank, model::kNameLength);
  ch.Open(io::kUnitRank, p.ia <= 1 ? std::string_view(p.fnrank) : std::string_view("TEMP.ST%"));
  ch.ReadText(io::kUnitParams, p.fngraph, model::kNameLength);
  ch.ReadText(io::kUnitParams, p.fntype, model::kNameLength);
  ch.Open(io::kUnitReport, p.fntype);
  // The graph data file is written only at the end: a name that would
  // overwrite the parameter file, the point map, the rank order or the
  // report fails now, before any work is done.
  ch.CheckNotOpen(p.fngraph);
  ch.Close(io::kUnitParams);
}

// ---- point map ------------------------------------------------------------

int ReadRectangle(io::RecordReader& in, model::PointMap& m) {
  const Target rect[] = {&m.xmin, &m.xmax, &m.ymin, &m.ymax};
  if (const int code = in.ReadFree(rect); code != io::kReadOk) return code;
  SetRectangle(m, m.xmin, m.xmax, m.ymin, m.ymax);
  return io::kReadOk;
}

void SetRectangle(model::PointMap& m, float xmin, float xmax, float ymin, float ymax) {
  m.xmin = xmin;
  m.xmax = xmax;
  m.ymin = ymin;
  m.ymax = ymax;
  m.height = static_cast<float>(static_cast<double>(m.ymax) - m.ymin);
  const long double width = static_cast<long double>(m.xmax) - m.xmin;
  m.width = static_cast<float>(width);
  m.area = static_cast<float>(width * m.height);
}

void ReadRectangle(Channels& ch, int unit, model::PointMap& m) {
  if (const int code = ReadRectangle(ch.Reader(unit), m); code != io::kReadOk) ch.FailRead(unit, code);
}

Limit ReadIndividuals(io::RecordReader& in, model::PointMap& m) {
  m.nsp = 0;
  m.nf.fill(0);
  m.ipr.fill(0);
  int j = 0;  // 0-based slot
  Limit limit = Limit::kNone;
  for (;;) {
    const Target record[] = {&m.isp[j], &m.x[j], &m.y[j]};
    if (in.ReadFree(record) != io::kReadOk) break;
    const int id = m.isp[j];
    // Negative identifiers have no species slot: stopped like too large ones.
    if (id > model::kMaxSpecies || id < 0) {
      limit = Limit::kSpeciesId;
      break;
    }
    if (id == 0) break;
    if (m.ipr[id] == 0) {
      m.ipr[id] = 1;
      ++m.nsp;
    }
    ++j;
    ++m.nf[id];
    if (j >= model::kMaxPlants) {
      limit = Limit::kIndividuals;
      break;
    }
  }
  m.n = j;
  if (limit == Limit::kNone && m.nsp > model::kMaxSpecies) limit = Limit::kSpeciesCount;
  return limit;
}

Limit CheckArea(const model::PointMap& m) {
  return m.width > 0.0f && m.height > 0.0f ? Limit::kNone : Limit::kEmptyArea;
}

void ComputeDensities(const model::PointMap& m, std::span<double> dens) {
  for (int k = 1; k <= m.nsp; ++k) dens[k] = static_cast<double>(m.nf[k]) / static_cast<double>(m.area);
}

// ---- simulated map --------------------------------------------------------

void DrawSimulatedMap(model::PointMap& m, std::int32_t& seed) {
  for (int i = 0; i < m.n; ++i) {
    Draw dx = NextDraw(seed);
    seed = dx.state;
    m.x[i] = static_cast<float>(static_cast<double>(m.width) * dx.u + m.xmin);
    Draw dy = NextDraw(seed);
    seed = dy.state;
    m.y[i] = static_cast<float>(static_cast<double>(m.height) * dy.u + m.ymin);
  }
}

void BuildSimulatedMap(Channels& ch, int unit, model::PointMap& m, std::int32_t& seed) {
  DrawSimulatedMap(m, seed);
  ch.WriteText(unit, io::SimulatedMapText(m));
}

void ReadSimulatedMapBack(Channels& ch, int unit, model::PointMap& m) {
  ch.Rewind(unit);
  float discard[4] = {};
  const Target rect[] = {&discard[0], &discard[1], &discard[2], &discard[3]};
  ch.ReadFree(unit, rect);
  for (int i = 0; i < m.n; ++i) {
    const Target record[] = {&m.isp[i], &m.x[i], &m.y[i]};
    ch.ReadFree(unit, record);
  }
}

// ---- rank order -----------------------------------------------------------

// The order of a stable sort by ascending x, by three passes of a stable
// counting sort on 11 bits each of a key that orders the floats as numbers
// (both zeros the same key, since neither is below the other).
void ComputeRankOrder(const model::PointMap& m, std::span<std::int16_t> idx) {
  const int n = m.n;
  for (int i = 0; i < n; ++i) idx[i] = static_cast<std::int16_t>(i + 1);
  if (std::any_of(m.x.begin(), m.x.begin() + n, [](float x) { return std::isnan(x); })) {
    // NaN compares with nothing: the sort by comparisons decides.
    std::stable_sort(idx.begin(), idx.begin() + n,
                     [&](std::int16_t a, std::int16_t b) { return m.x[a - 1] < m.x[b - 1]; });
    return;
  }
  std::vector<std::uint32_t> key(static_cast<std::size_t>(n)), next_key(key.size());
  std::vector<std::int16_t> next(key.size());
  for (int i = 0; i < n; ++i) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(m.x[i] == 0.0f ? 0.0f : m.x[i]);
    key[i] = bits & 0x80000000u ? ~bits : bits | 0x80000000u;
  }
  std::span<std::int16_t> order = idx.first(static_cast<std::size_t>(n));
  for (int shift = 0; shift < 32; shift += 11) {
    stats::SortByCell(
        key.size(), 2048, [&](std::size_t i) { return static_cast<std::size_t>((key[i] >> shift) & 2047u); },
        [&](std::size_t i, std::int32_t at) {
          next[at] = order[i];
          next_key[at] = key[i];
        });
    std::copy(next.begin(), next.end(), order.begin());
    key.swap(next_key);
  }
}

// A saved rank order is used only when it is a permutation of the plants in
// ascending horizontal order; one saved for other data would silently give
// wrong plots.
bool RankOrderFits(const model::PointMap& m, std::span<const std::int16_t> idx) {
  std::array<bool, model::kMaxPlants + 1> seen{};
  for (int p = 0; p < m.n; ++p) {
    const int j = idx[p];
    if (j < 1 || j > m.n || seen[j]) return false;
    seen[j] = true;
    if (p > 0 && m.x[idx[p - 1] - 1] > m.x[j - 1]) return false;
  }
  return true;
}

}  // namespace kalvor::run
