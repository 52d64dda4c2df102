// kalvor: individual-centred point-pattern analysis. Everything comes from
// "SAMP.ST$" in the current directory; arguments only name files that the
// parameter file leaves blank.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "analysis/run/driver.h"
#include "analysis/stats/workers.h"

int main(int argc, char** argv) {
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
