// The inputs the bad-input tests start from: a small good point map and
// parameter files naming it.
#pragma once

#include <string>

namespace kalvor::robustness {

inline constexpr const char* kStop = "Stop - Program terminated.\r\n";
inline constexpr const char* kBanner = "****   TESS-LAB PROGRAM KALVOR - ver. JUL. 97   ****\r\n";

// `n` plant records "id x y" of 3 species spread over the 10 x 10 rectangle.
std::string Plants(int n = 40);
// The rectangle record of the good map.
std::string Rectangle();
// Rectangle and 40 plants, no end record: the list ends with the file.
std::string GoodMap();

// A parameter file: `first` is line 1 (IA IORD INIT R SM CR), IFSUB 1, then
// the title and the four names.
std::string Params(const std::string& first = "0 1 7 0.5 2 0.5", const std::string& map = "map.dat",
                   const std::string& rank = "rank.dat", const std::string& graph = "graph.dat",
                   const std::string& report = "report.txt", const std::string& title = "Bad input check");

// `n` bytes of noise, the same for the same seed.
std::string Garbage(std::size_t n, unsigned seed);

}  // namespace kalvor::robustness
