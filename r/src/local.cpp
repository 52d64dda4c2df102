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
  const kalvor::forest::LocalInformation local =
      kalvor::ktest::LocalTermsOf(map, radii, ifsub, kalvor::rpkg::ThreadsFor(threads));
  const std::size_t n = local.terms.size();
  Rcpp::NumericVector plant(n), information(n), mci_part(n), delta_part(n);
  Rcpp::IntegerVector stage(n);
  for (std::size_t i = 0; i < n; ++i) {
    const kalvor::forest::LocalTerm& t = local.terms[i];
    plant[i] = static_cast<double>(t.plant + 1);
    stage[i] = t.stage + 1;
    information[i] = t.information;
    mci_part[i] = t.information / static_cast<double>(local.plots[static_cast<std::size_t>(t.stage)]);
    delta_part[i] = t.delta_part;
  }
  return Rcpp::List::create(Rcpp::Named("plant") = plant, Rcpp::Named("stage") = stage,
                            Rcpp::Named("information") = information, Rcpp::Named("mci_part") = mci_part,
                            Rcpp::Named("delta_part") = delta_part);
}
