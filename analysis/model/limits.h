// kalvor's fixed tables: the largest map and run it takes. The companion
// programs, the large-map path and the R package refuse or route a map by
// these same numbers.
#pragma once

namespace kalvor::model {

inline constexpr int kMaxPlants = 15000;  // slots; the record that ends the list takes one
inline constexpr int kMaxIndividuals = kMaxPlants - 1;
inline constexpr int kMaxSpecies = 100;   // identifiers 1..100
inline constexpr int kMaxStages = 300;    // stage tables per pass
inline constexpr int kNameLength = 60;    // file name fields
inline constexpr int kTitleLength = 80;   // title: 20 cells of 4 characters

// Whether kalvor's tables hold a map of `individuals` plants of `species`
// species (in a rectangle: kalvor knows no other window).
constexpr bool FitsKalvor(long long individuals, long long species) {
  return individuals <= kMaxIndividuals && species <= kMaxSpecies;
}

}  // namespace kalvor::model
