// The blocks of the typed report, the console output, the graph data file
// and the work files, each written from its values in its fixed layout and
// to its destinations in their order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/io/channel.h"
#include "analysis/model/limit.h"
#include "analysis/model/run_state.h"

namespace kalvor::io {

void WriteBanner(Channels& ch);
// Report heading and the file-name lines (report only).
void WriteHeading(Channels& ch, const model::Params& p, const model::PointMap& map);
// The message of a limit, one free-form record with its leading blank
// (empty for Limit::kNone).
std::string_view LimitMessage(model::Limit limit);
// The message of a limit to the console and then the report.
void WriteLimitMessage(Channels& ch, model::Limit limit);
// " Simulated map " with the pass number (envelope runs).
void WritePassLine(Channels& ch, std::int32_t isim);
// Basic statistics; the species table only when `species_table`.
void WriteBasicStatistics(Channels& ch, const model::PointMap& map,
                          std::span<const double> dens, bool species_table);
void WriteRankingUnderway(Channels& ch);
void WriteStageHeader(Channels& ch, std::int32_t stage, double plot_size, double radius);
void WritePlotsTooLarge(Channels& ch);

// The block of one stage, its header and (SUB mode) the species table,
// formatted ahead: the blocks of later stages can be formatted on other
// threads while earlier ones are written. Writing it gives exactly the
// statements of the block, in their order and to their destinations.
struct StageBlock {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> species;  // a record set per statement
};
// `presence`, `around` and `entropy` are indexed by species 1..nsp; the
// species table is formatted when `species_table`.
StageBlock FormatStageBlock(std::int32_t stage, double plot_size, double radius, bool species_table,
                            std::int32_t nsp, std::span<const double> presence, std::span<const float> around,
                            std::span<const double> entropy);
void WriteStageBlock(Channels& ch, const StageBlock& block);
// The lines of one stage in the summary tables, formatted ahead like the
// stage blocks: its summary row, and its row of each chunk of eight species
// in the table by species.
struct StageSummary {
  std::vector<std::string> row;
  std::vector<std::vector<std::string>> species;
};
// `contribution` is indexed by species 1..nsp.
StageSummary FormatStageSummary(const model::SummaryRow& row, std::span<const float> contribution,
                                std::int32_t nsp);
// The heading of the summary table (console, report). The graph data file
// is opened after it.
void WriteSummaryHeading(Channels& ch);
// The rows of the summary table and the table by species from the lines of
// every stage in order, also to the graph data file (open on its unit).
void WriteSummaryTables(Channels& ch, std::int32_t nsp, std::span<const StageSummary> stages);
// Envelope heading and rows (rows also to the graph data file).
void WriteEnvelope(Channels& ch, const model::RunState& s, std::int32_t stages);
// The end of every run that is not a failure: the pending console line
// completed, then "Stop - Program terminated." on a line of its own.
void WriteStop(Channels& ch);

// Work files, as the text of their records (each with its CR LF): the rank
// order in (16I5), and the simulated map in the point map's record form
// (the rectangle, one record per plant, the end record 0).
std::string RankOrderText(std::span<const std::int16_t> idx);
std::string SimulatedMapText(const model::PointMap& map);
// The same, and the positions that a free-form read of the plants' records
// gives back (x and y of plant i at [i]); `read` is false when some record
// would not read back.
std::string SimulatedMapText(const model::PointMap& map, std::span<float> x, std::span<float> y, bool& read);

}  // namespace kalvor::io
