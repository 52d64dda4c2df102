// The local file of kalvor-test: the terms of every plot centre.
#pragma once

#include <string>

#include "inference/local_information.h"

namespace kalvor::ktest {

// One row per plot centre and radius, radius by radius: plant (its number
// in the map, from 1), x, y, species, radius, information (of the plot's
// species combination), mci_part (information / plots) and delta_part (its
// part in Delta MCI): the parts of a radius sum to its MCI and Delta MCI;
// then null_low and null_high, the pointwise envelope of the information
// under the null model, empty where it is not defined (the null model
// moves the centre's plant, or there is no simulation).
std::string LocalCsv(const forest::LocalInformation& local, const LocalEnvelope& envelope);

}  // namespace kalvor::ktest
