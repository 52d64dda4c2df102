// The end of a companion's command line that every companion shares:
// --help and --version print their text and end with status 0; a wrong
// argument is named after the program, its control bytes escaped, with a
// pointer to --help, and ends with status 2.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string_view>

namespace CLI {
class App;
}

namespace kalvor::tools {

inline constexpr int kUsageStatus = 2;

// Runs `parse`, which parses the arguments with `app` and may check them
// further, throwing CLI11's errors. Returns the status the program ends
// with after --help, --version or an error, their text written to `out` or
// `err`; nothing when the program goes on.
std::optional<int> EndOfCommandLine(CLI::App& app, std::string_view program, std::ostream& out, std::ostream& err,
                                    const std::function<void()>& parse);

}  // namespace kalvor::tools
