// Precision of intermediate results: every computation of the statistics is
// carried out in this type and rounded once when the result is stored in
// its own (single or double) precision.
#pragma once

namespace kalvor::stats {

using Ext = double;

}  // namespace kalvor::stats

// Loops over lanes of several values side by side are compiled for several
// instruction sets, the one for the machine picked when the program starts.
// The arithmetic is the same in each: every operation is the same IEEE
// operation, and none is fused into a multiply-add (the library is built
// with -ffp-contract=off).
#if defined(__x86_64__)
#define KALVOR_LANE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KALVOR_LANE_CLONES
#endif
