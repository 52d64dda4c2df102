// kalvor-plot: kalvor's graph data files -> SVG, PNG and PDF pictures.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/common/main_guard.h"
#include "tools/plot/plot_program.h"
#include "tools/plot/render.h"

int main(int argc, char** argv) {
  const int status = kalvor::tools::GuardedMain("kalvor-plot", stderr, [&] {
    return kalvor::plotter::RunPlotProgram(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  });
  kalvor::plotter::ReleaseDrawingCaches();
  return status;
}
