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
#' of `kalvor`'s parameters.
#'
#' @keywords internal
#' @useDynLib kalvor, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
