// The local terms of the plots, for mci_local().
#include <Rcpp.h>

#include "inference/global_test.h"
#include "inference/local_information.h"
#include "r_map.h"

// Every plot centre at every radius: plant (1-based), stage (1-based),
// information, mci_part, delta_part, as kalvor-test --local writes them.
// [[Rcpp::export(name = ".local_terms")]]
Rcpp::List LocalTermsR(Rcpp::List map_list, Rcpp::NumericVector radii_r, int ifsub, int threads) {
  const kalvor::rpkg::RMap map = kalvor::rpkg::MapFromR(map_list);
  const std::vector<long long> outside = kalvor::ktest::PlantsOutsideWindow(map);
  if (!outside.empty())
    Rcpp::stop("%s: the local terms take only points inside the window", kalvor::rpkg::OutsideText(map_list, outside));
  const std::vector<double> radii = kalvor::rpkg::RadiiFor(map, radii_r);
  return kalvor::rpkg::LocalTermsList(kalvor::ktest::LocalTermsOf(map, radii, ifsub, kalvor::rpkg::ThreadsFor(threads)));
}
