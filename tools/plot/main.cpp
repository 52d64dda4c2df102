// kalvor-plot: kalvor's graph data files -> SVG and PNG pictures.
#include <iostream>
#include <string>
#include <vector>

#include "tools/plot/plot_program.h"
#include "tools/plot/render.h"

int main(int argc, char** argv) {
  const int status =
      kalvor::plotter::RunPlotProgram(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  kalvor::plotter::ReleaseDrawingCaches();
  return status;
}
