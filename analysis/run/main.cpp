// kalvor: individual-centred point-pattern analysis. Everything comes from
// "SAMP.ST$" in the current directory; arguments only name files that the
// parameter file leaves blank; "--help" or "--version" alone prints a text
// and touches no file.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "analysis/run/driver.h"
#include "analysis/stats/workers.h"

namespace {

constexpr const char* kUsage =
    "Usage: kalvor [FILE...]\n"
    "       kalvor --help | --version\n"
    "\n"
    "Individual-centred analysis of a mapped point pattern of plants: MCI, Exp(MCI),\n"
    "Delta MCI and the species contributions over a series of radii, or an envelope\n"
    "of Delta MCI from simulated maps.\n"
    "\n"
    "kalvor asks nothing: every run parameter and every file name comes from the\n"
    "parameter file SAMP.ST$ in the current folder (seven lines: IA IORD INIT R SM CR;\n"
    "IFSUB; the title; the point map, ranking file, graph data file and typed report).\n"
    "Each FILE names, in turn, a file whose line in SAMP.ST$ is blank: the point map,\n"
    "the ranking file, the typed report, the graph data file.\n"
    "\n"
    "Exit status: 0 normal end, 1 an input/output failure (the run-time error report\n"
    "on standard error), 2 the run stopped after a limit message, 3 out of memory.\n"
    "\n"
    "Manual page: man kalvor\n"
    "Companion programs:\n"
    "  tesslab        the menu shell: writes SAMP.ST$ from a dialog and starts kalvor\n"
    "  kalvor-import  a CSV table of plants -> a point map (and SAMP.ST$)\n"
    "  kalvor-plot    kalvor's graph data -> SVG, PNG and PDF pictures\n"
    "  kalvor-test    a global envelope test of the whole curve, with a p-value\n";

// Only "--help" or "--version" as the one argument asks for a text; any other
// argument is a file name.
bool PrintedInformation(int argc, char** argv) {
  if (argc != 2) return false;
  const std::string_view argument = argv[1];
  if (argument == "--help") {
    std::fputs(kUsage, stdout);
  } else if (argument == "--version") {
    std::fputs("kalvor " SUITE_VERSION "\n", stdout);
  } else {
    return false;
  }
  return true;
}

// The main thread's stack grows as it is used. Under a tight limit on the
// address space a later growth can fail, and the kernel ends the program
// with a fault instead of an error it could report; so the stack a run needs
// (a few hundred KiB at most) is taken at the start, while there is room.
// Touching its deepest byte makes the kernel extend the stack that far at
// once; the pages above it are filled in as they are used, with no further
// growth of the address space.
[[gnu::noinline]] void TakeTheStack() {
  char stack[1 << 20];
  static_cast<volatile char*>(stack)[0] = 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (PrintedInformation(argc, argv)) return std::fflush(stdout) == 0 ? 0 : 1;
  TakeTheStack();
#if defined(__GLIBC__)
  // The search tables of the passes computed at once go back to the system
  // when a pass ends, so the memory of a run is what it holds, not what
  // every thread has held at some time.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  // Nothing leaves the program unhandled: a run that cannot go on says why
  // on standard error and ends with its own status.
  try {
    kalvor::run::RunOptions options;
    for (int i = 1; i < argc; ++i) options.args.emplace_back(argv[i]);
    // Every core by default; KALVOR_THREADS may lower it. No result depends on it.
    options.threads = kalvor::stats::ThreadCount(std::getenv("KALVOR_THREADS"), std::thread::hardware_concurrency());
    auto fs = kalvor::io::MakePosixFileSystem();
    return kalvor::run::RunAnalysis(*fs, options);
  } catch (const std::bad_alloc&) {
    std::fputs("\r\nkalvor: out of memory - the run is stopped\r\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\r\nkalvor: the run is stopped by an unexpected error: %s\r\n", e.what());
  } catch (...) {
    std::fputs("\r\nkalvor: the run is stopped by an unexpected error\r\n", stderr);
  }
  return kalvor::run::kStatusAborted;
}
