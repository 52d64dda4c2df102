// The run parameters of the individual-centred analysis and the seven lines of
// the parameter file "SAMP.ST$" that the analysis program reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform/file_system.h"

namespace tesslab {

inline constexpr std::size_t kMaxFileName = 60;
inline constexpr std::size_t kMaxTitle = 80;

struct RunParameters {
  std::int32_t ia = 0;     // 0 actual map, 1 one simulated map, k >= 2 envelope of k maps
  std::int32_t iord = 1;   // 0 read the rank order from the ranking file, else compute it
  std::int32_t init = 1;   // seed of the random generator
  double r = 1.0;          // first radius (kept in double precision)
  float sm = 10.0f;        // largest radius
  float cr = 1.0f;         // radius increment
  std::int32_t ifsub = 0;  // 1 SUB, 0 FULL
  std::string title;   // UTF-8, as every file of the suite
  std::string fnin;    // point map
  std::string fnrank;  // ranking file
  std::string fngraph; // graph data file
  std::string fntype;  // typed report
  bool operator==(const RunParameters&) const = default;
};

// Shortest decimal forms that read back to exactly the stored value: R as a
// double, SM and CR as singles.
std::string FormatDouble(double value);
std::string FormatSingle(float value);

// The seven lines, each ended by CR LF; the title cut to 80 bytes at a
// character boundary.
std::string FormatParameterFile(const RunParameters& parameters);

// Reads the parameters back from a parameter file's text for pre-filling the
// dialog: free-form numbers (blanks or commas, record 1 possibly spread over
// several lines, E or D exponents; SM and CR read as the singles the analysis
// reads), then the title and the four names. Returns nothing when the text
// does not hold a complete, plain parameter set. The texts come back as valid
// UTF-8 within their byte limits, cut at a character boundary; a line that is
// no UTF-8 is read as code page 437 (the PC's characters). Each such change
// is said in `notes`, one line-24 message each.
std::optional<RunParameters> ParseParameterFile(const std::string& text,
                                                std::vector<std::string>* notes = nullptr);

// What would make a run fail at once or write where it should not: the
// dialog's field number to correct (1 IA ... 12 FNTYPE) and the message for
// line 24, which starts with the field's name. Relative names belong to
// `currentFolder`.
struct ParameterProblem {
  int field;
  std::string message;
  bool operator==(const ParameterProblem&) const = default;
};
std::optional<ParameterProblem> CheckRun(const RunParameters& parameters, const FileSystem& files,
                                         const std::string& currentFolder);

}  // namespace tesslab
