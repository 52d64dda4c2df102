#' kalvor: individual-centred information statistics of multi-species point patterns
#'
#' Around every plant of a mapped multi-species pattern, circular plots of
#' increasing radius record which species occur together. MCI, the mean
#' information of the observed presence/absence combinations, is compared with
#' Exp(MCI), its expectation when every species is placed independently at
#' random with its own density; their difference, Delta MCI, measures the
#' association between species at each radius, and the species contributions
#' show which species' neighbourhoods drive it.
#'
#' The package runs the engine of the suite's command-line programs inside R:
#' [mci_profile()] gives the values of an actual-map analysis by `kalvor`, bit
#' for bit, as a spatstat function table; [mci_radii()] forms the stage radii
#' of `kalvor`'s parameters; [mci_test()] is the global envelope test of
#' `kalvor-test`, with the same p-values and envelopes for the same seed, and
#' [mci_curves()] gives its curves as a curve set.
#'
#' @examples
#' # From a multitype point pattern to a plot and a p-value.
#' data(lansing, package = "spatstat.data")
#' r <- mci_radii(0.02, 0.2, 0.012)
#' p <- mci_profile(lansing, r, threads = 2)
#' plot(p)
#' gt <- mci_test(lansing, r, nsim = 99, null = "torus", seed = 1, threads = 2)
#' gt
#' plot(gt)
#' @keywords internal
#' @useDynLib kalvor, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
