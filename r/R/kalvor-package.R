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
#' @section From a point pattern to a plot and a p-value:
#' 1. The pattern: a spatstat `ppp` whose marks are the species as a
#'    factor, such as `lansing` and `amacrine` of spatstat.data; your own
#'    table of `x`, `y` and `species` becomes one with
#'    `ppp(d$x, d$y, window = owin(c(0, 100), c(0, 50)), marks = factor(d$species))`
#'    (or pass the data frame itself with a `window`). A census table of
#'    stems, or a table with bad rows or plants at one position, becomes one
#'    with [census_ppp()], which reads it as `kalvor-import` does (live trees
#'    above a diameter, one point per tree, species with enough trees; every
#'    row left out named).
#' 2. The radii: `mci_radii(R, SM, CR)` for `kalvor`'s parameters, or any
#'    increasing vector.
#' 3. The profile: `p <- mci_profile(X, r)`; `plot(p)` draws Delta MCI,
#'    `plot(attr(p, "contributions"))` every species' share of it.
#' 4. The test: choose the null model, the test and the number of
#'    simulations before looking at the results (`null = "torus"` for the
#'    association between species with every species' own pattern kept,
#'    `test = "erl"`, `nsim = 2499`), then `gt <- mci_test(X, r, ...)`:
#'    `gt` prints the p-value with its Monte Carlo standard error and the
#'    radii where the curve leaves the global envelope, `plot(gt)` draws it.
#'    Report that p-value, the null model, the test, `nsim` and the radii;
#'    the pointwise band is no test.
#'
#' @examples
#' # From a multitype point pattern to a plot and a p-value.
#' data(lansing, package = "spatstat.data")
#' r <- mci_radii(0.02, 0.2, 0.012)
#' p <- mci_profile(lansing, r, threads = 2)
#' plot(p)
#' gt <- mci_test(lansing, r, nsim = 99, null = "torus", seed = 1, threads = 2)
#' gt
#' gt$p.value
#' plot(gt)
#'
#' # Two species of amacrine cells: are "on" and "off" cells spread alike?
#' data(amacrine, package = "spatstat.data")
#' mci_test(amacrine, r, nsim = 199, null = "labels", seed = 1, threads = 2)
#' @useDynLib kalvor, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
