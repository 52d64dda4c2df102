// Telling kalvor's files (and a few others a user may pick up by mistake)
// apart by their first lines, so that a file given in the wrong place is
// named for what it is.
#pragma once

#include <string>
#include <string_view>

namespace kalvor::plotter {

enum class FileKind {
  kUnknown,
  kSingleMapGraph,   // graph data of a single-map run
  kEnvelopeGraph,    // graph data of an envelope run
  kGlobalEnvelope,   // kalvor-test's envelope file (--graph)
  kTestTable,        // kalvor-test's CSV table (-o)
  kSpeciesTable,     // kalvor-test's table of many species (--species-table)
  kDepartures,       // kalvor-test's departures of those species at every radius (--departures)
  kIntensity,        // kalvor-test's kernel estimates of intensity (--intensity)
  kLocal,            // kalvor-test's local terms of every plot (--local)
  kTypedReport,      // typed report of a single-map run
  kEnvelopeReport,   // typed report of an envelope run
  kLegend,           // species legend of kalvor-import
  kPointMap,         // a point map
  kParameterFile,    // SAMP.ST$
  kPlantTable,       // a CSV table of plants
  kPicture,          // PNG, SVG or PDF
};

// The kind of file that begins with these bytes (its first few KiB).
FileKind RecogniseFile(std::string_view start);

// Where a file is given on the command line.
enum class FileRole { kGraph, kEnvelope, kLegend, kReport, kDepartures, kWindow };

// "this is a typed report of kalvor: plot its graph data file, and pass this
// one with --report"; empty when the kind fits the role or is unknown.
std::string WrongFileMessage(FileKind kind, FileRole role);

}  // namespace kalvor::plotter
