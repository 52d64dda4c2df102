// Reading kalvor's graph data files.
//
// A single-map run writes one summary row per radius stage, then the species
// contributions in chunks of up to 8 species; an envelope run writes one row
// per stage with the radius and the lowest and highest Delta MCI of the
// simulated maps. Every value sits in a fixed-width field; a value too large
// for its field is printed as asterisks, which is read here as a gap (NaN)
// and listed, so the plot can say where it has holes.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/plot/global_envelope_file.h"

namespace kalvor::plotter {

// A line of a graph data file that cannot be read, with its line number.
class GraphFileError : public std::runtime_error {
 public:
  GraphFileError(long line, const std::string& message) : std::runtime_error(message), line_(line) {}
  long line() const { return line_; }

 private:
  long line_;
};

// A field that kalvor filled with asterisks.
struct Overflow {
  long line = 0;
  std::string column;
};

struct SummaryRow {
  int stage = 0;
  double radius = 0;
  double plots = 0;  // number of plots
  double variance = 0;
  double mci = 0;
  double exp_mci = 0;
  double delta_mci = 0;
};

struct SingleMapGraph {
  std::vector<SummaryRow> rows;
  std::vector<int> species;                        // identifiers 1..NSP
  std::vector<std::vector<double>> contributions;  // [species][row], contribution to Delta MCI
};

struct EnvelopeRow {
  int stage = 0;
  double radius = 0;
  double low = 0;   // smallest Delta MCI of the simulated maps
  double high = 0;  // largest
};

struct EnvelopeGraph {
  std::vector<EnvelopeRow> rows;
};

// kGlobalEnvelope: the envelope file of kalvor-test (global_envelope_file.h).
enum class GraphKind { kSingleMap, kEnvelope, kGlobalEnvelope };

struct GraphFile {
  GraphKind kind = GraphKind::kSingleMap;
  SingleMapGraph single_map;            // when kind is kSingleMap
  EnvelopeGraph envelope;               // when kind is kEnvelope
  GlobalEnvelopeGraph global_envelope;  // when kind is kGlobalEnvelope
  std::vector<Overflow> overflows;
};

// Recognises the kind of file by its first line and reads it, line by line,
// keeping only the values. Throws GraphFileError for a line that fits no
// layout, an unreadable field, stage numbers out of order, more stages or
// species than kalvor has, or species chunks that do not match the rows.
GraphFile ReadGraphFile(std::istream& in);
GraphFile ReadGraphFile(std::string_view text);

// One summary row (I4,2X,F9.2,I7,1X,F10.4,F14.4,F14.4,F14.4) and one
// envelope row (I4,1X,3F12.4), as kalvor writes them to the graph data and
// the typed report; line is the line number for the messages.
SummaryRow ReadSummaryRow(std::string_view text, long line, std::vector<Overflow>* overflows);
bool IsEnvelopeRow(std::string_view text);
EnvelopeRow ReadEnvelopeRow(std::string_view text, long line, std::vector<Overflow>* overflows);

}  // namespace kalvor::plotter
