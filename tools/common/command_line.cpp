#include "tools/common/command_line.h"

#include <CLI/CLI.hpp>

#include "tools/common/text.h"

namespace kalvor::tools {

std::optional<int> EndOfCommandLine(CLI::App& app, std::string_view program, std::ostream& out, std::ostream& err,
                                    const std::function<void()>& parse) {
  try {
    parse();
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help or --version
      app.exit(e, out, err);
      return 0;
    }
    // An argument may hold any byte: it is shown escaped, never sent raw.
    err << program << ": " << EscapeControls(e.what()) << "\nRun with --help for more information.\n";
    return kUsageStatus;
  }
}

}  // namespace kalvor::tools
