#' Global envelope test of Delta MCI over all radii
#'
#' Computes a statistic of [mci_profile()] at every radius of `r` for the
#' pattern (the observed curve) and for `nsim` patterns simulated under a null
#' model, and tests the observed curve against the simulated ones over all
#' radii at once: one p-value for the whole curve with its Monte Carlo
#' standard error, a global envelope that the observed curve leaves where the
#' test finds the departure, and the pointwise band for comparison. This is
#' the test of the program `kalvor-test`, from the same library: with the same
#' pattern, radii, options and seed, the curves, p-values and envelopes are the
#' same, bit for bit, at any number of threads.
#'
#' @section Null models:
#' Each keeps the window and every species' number of points.
#' \describe{
#'   \item{`"csr"`}{every point placed independently and uniformly in the
#'     window: the whole pattern against complete spatial randomness (a
#'     clustered species alone can make it reject).}
#'   \item{`"labels"`}{positions kept, species labels permuted at random over
#'     them: are the species spread at random over the places where points
#'     stand? With `null_species = c(A, B)`, only the labels of species A and
#'     B are permuted over the points of the two, every other point keeps
#'     its label (A against B).}
#'   \item{`"torus"`}{each species' pattern shifted as a whole by its own
#'     random offset, wrapped around the rectangle: keeps every species' own
#'     pattern and tests only the association between species. With
#'     `null_species = A`, species A alone is shifted and every other point
#'     stays (the bivariate torus test of A against the rest).}
#'   \item{`"hpp"`}{heterogeneous Poisson: every point placed anew,
#'     independently, by its species' intensity estimated from its own
#'     points with a Gaussian kernel of bandwidth `sigma` (in the units of
#'     X), each point's kernel divided by its mass inside the window (the
#'     window's edge correction). Keeps each species' spread over the
#'     habitat at scales above `sigma` and tests the neighbourhoods below it.
#'     `sigma = "auto"` picks each species' bandwidth by likelihood
#'     cross-validation (the sum of the log leave-one-out estimates at the
#'     points, over 25 bandwidths in geometric progression from L / 200 to
#'     L / 4, L the shorter side of the window's bounds).}
#'   \item{`"focal"`}{the points of species `focal` placed anew, every other
#'     point kept where it stands with its label: uniformly in the window, or
#'     with `sigma` by the species' own kernel estimate as for `"hpp"`. Tests
#'     the association of that species with the others; with a statistic of
#'     its own contribution (`statistic = focal`), its own neighbourhoods.
#'     Without `focal`, with `statistic = "species:all"` or several species:
#'     each species in turn is the focal one, its contribution tested
#'     against `nsim` patterns of its own (its own random streams under the
#'     seed, so its row does not depend on the other species listed); the
#'     `species_table` then has `p_family` NA (the species' curves come
#'     from different patterns, so no envelope of the family is formed) and
#'     `p_holm` is the family-wise adjusted p-value.}
#'   \item{`"thomas"`}{each species placed anew as the Thomas cluster process
#'     fitted to its own points by minimum contrast on the K function (r up
#'     to `fit_range`, by default a quarter of the window's shorter side;
#'     exponents `fit_exponents`, by default 0.25 and 2; the translation
#'     correction in a rectangle, the border correction in a polygon);
#'     species of fewer than 20 points, or not clustered, are placed by csr.
#'     Keeps every species' clustering and tests the association between
#'     species. The fits are the data frame attribute `"fits"` of the result
#'     (`species`, `n`, `kappa`, `sigma`, `mu`, `contrast`, `model`), as
#'     `kalvor-test --fits` writes them. Fitted to the pattern it tests, the
#'     null model follows it: `composite = N2` adds the p-value corrected for
#'     the fit (`p.corrected`, and `p_corrected` in `tests`), each simulated
#'     pattern refitted and tested against `N2` patterns of its own fit
#'     (`nsim` x `N2` simulations more). With `sigma`, each species is the
#'     inhomogeneous Thomas process of intensity its kernel estimate (as for
#'     `"hpp"`), fitted on the inhomogeneous K function, each pair weighted by
#'     1 / (lambda lambda) at its two points (`kalvor-test --null
#'     thomas,hpp:SIGMA`): keeps each species' clustering and its spread over
#'     the habitat; a species too sparse or not clustered is placed by its
#'     kernel. With `focal`, that species alone is placed anew from its fitted
#'     process and every other point is kept (`focal:K,thomas`).}
#' }
#' A kernel fitted to the points keeps their spread at scales above its
#' bandwidth, so at radii near `sigma` the test is conservative; on maps
#' drawn from a known heterogeneous Poisson process, `sigma = "auto"` kept
#' the level (0.04 at 0.05) where `"csr"` rejected nearly every map.
#' `"torus"` needs a rectangular window: a polygon cannot be wrapped around.
#' `"labels"` and `"torus"` need two species or more: on a pattern of one
#' species every permutation and every shift gives the same curve. `"csr"`,
#' `"torus"`, `"hpp"` and `"focal"` put every simulated point inside the window, so a pattern
#' with points outside it is refused (the test would find that difference
#' alone) unless `allow_outside = TRUE`, which goes on with a warning.
#'
#' @section Tests:
#' The observed curve and the `nsim` simulated curves make s = `nsim` + 1
#' curves, treated alike: the central curve (the mean of all s curves), the
#' scales and the ranks come from all of them, so the curves are
#' exchangeable under the null model. Every p-value counts the observed curve
#' among the s curves, so it is never 0; curves tied with the observed one
#' count as at least as extreme, and `p.interval` gives the range over the
#' orders of the ties.
#' \describe{
#'   \item{`"erl"`}{extreme rank length (Myllymaki, Mrkvicka, Grabarnik,
#'     Seijo and Hahn 2017, Global envelope tests for spatial processes, JRSS
#'     B 79: 381-404): every radius counts alike, whatever the spread of the
#'     curves there. The default.}
#'   \item{`"rank"`}{the plain extreme rank test of the same paper, with its
#'     p-interval from the liberal p (the share of curves strictly more
#'     extreme, possibly 0) to the conservative one (at least as extreme, the
#'     observed one included): many curves share the smallest ranks. Where
#'     the interval spans `alpha` the verdict (`decision`) is `"undecided"`:
#'     use `nsim = 2500` or more, or `"erl"`.}
#'   \item{`"mad"`}{maximum absolute deviation from the central curve: the
#'     radii where the curves vary most dominate it.}
#'   \item{`"st"`, `"qdir"`}{the same scaled by the standard deviation, or by
#'     the distances of the 2.5% and 97.5% quantiles from the central curve,
#'     at each radius; a radius where a scale is zero is left out.}
#'   \item{`"dclf"`}{the integrated squared deviation (Diggle, Cressie,
#'     Loosmore and Ford); no envelope.}
#' }
#' All six are computed; `test` chooses the one shown first, whose envelope
#' `plot()` draws. With `alternative = "greater"` (or `"less"`) only a curve
#' above (below) the others counts as a departure and the envelope is open
#' on the other side (`-Inf` or `Inf`).
#'
#' The pointwise band is the k-th smallest and largest simulated value at
#' each radius, k = floor(`alpha` s / 2) (one-sided: floor(`alpha` s)); its
#' true level, 2k / s, is in `pointwise_level`. Checked at many radii at once
#' it rejects a true null model far more often than `alpha`: it is no test.
#'
#' @section Monte Carlo error:
#' Another seed gives another p-value. `standard.error` is, for every test,
#' a delete-a-group jackknife over ten groups of simulations, every step of
#' the test (centre, scales, ranks) recomputed without the group: the
#' p-value varies between seeds more than its count suggests, because what
#' it is measured against comes from the same simulations. Over 50 seeds on
#' patterns drawn from each null model (N = 99 and 999), the spread of p
#' over its mean error lies within 0.68-1.29; close to the floor the error
#' overstates the spread. At the floor (no simulated curve as extreme, p =
#' 1 / (N + 1)) there is none (`NA`): `p.upper.bound` is the exact upper 95%
#' bound on the p of unlimited simulations, 1 - 0.05^(1/N). Use `nsim =
#' 2499` or more at level 0.05, and more when p lies within two standard
#' errors of `alpha`.
#'
#' @section Undefined radii:
#' A simulated pattern with no plot of nonzero probability at some radius
#' (no point far enough from the edges to be a plot centre, or only plots
#' whose combination has probability 0) has no value there. With `undefined = "drop"` (the default) such patterns
#' are counted and the test is made on the radii defined for every curve;
#' with `"stop"` the call ends with an error of class `kalvor_undefined`
#' whose `curves` hold the curves simulated up to that pattern. An observed
#' pattern undefined at a radius of the test is refused.
#'
#' When every curve takes one value at every radius of the test (a pattern
#' of one species in sub mode, every point at one position under
#' `"labels"`), the test has no information: an error of class
#' `kalvor_no_information`.
#'
#' @section kalvor-test's options:
#' `mci_test(X, r, ...)` is `kalvor-test MAP --radius R --max SM --step CR`
#' for `r` = `mci_radii(R, SM, CR)` and a map file of the same points, option
#' for option: `nsim` is `--nsim`, `null` with `null_species` is `--null`
#' (`null = "torus", null_species = "maple"` is `torus:K` with K the number
#' of maple among the species; two species for `labels:K,J`), `test`,
#' `alternative`, `statistic` (a species by name), `mode`, `alpha`, `seed`
#' are the options of those names, `test_radii` is `--test-radii`,
#' `undefined` is `--undefined`, `allow_outside` is `--allow-outside`. The
#' species are numbered in the order of their names, as `kalvor-test`
#' numbers those of a table (see [mci_profile()]), whatever the order of the
#' factor levels; the `species_order` element of the result lists them in
#' that order. For a table of the points (`x,y,species`) it is `kalvor-test
#' TABLE.csv --window XMIN,XMAX,YMIN,YMAX`, or `--window-file FILE` with the
#' polygons of a polygonal window: the same p-value for the same seed. A
#' pattern beyond `kalvor`'s limits or in a polygon window takes the
#' large-map path of both (see [mci_profile()]).
#'
#' @inheritParams mci_profile
#' @param nsim Number of simulated patterns; at least 2 / `alpha` - 1 (39 at
#'   level 0.05), 1 / `alpha` - 1 for a one-sided test. For `mci_curves()`,
#'   0 gives the observed curve alone (`kalvor-test --nsim 0`): no null model
#'   is simulated, so none is refused.
#' @param null Null model: `"csr"`, `"labels"`, `"torus"`, `"hpp"`,
#'   `"focal"` or `"thomas"` (see Null models).
#' @param null_species `NULL`, or the species (factor levels) of a null model
#'   of part of the pattern: one for `"torus"` (that species shifted against
#'   the rest), two for `"labels"` (their labels permuted over their points).
#' @param sigma The kernel's bandwidth of `"hpp"` (needed), `"focal"`
#'   (optional: without it the focal species is placed uniformly) and
#'   `"thomas"` (optional: the inhomogeneous process), a positive number in
#'   the units of X, or `"auto"` (see Null models).
#' @param focal The species (a factor level of X) that `"focal"` places
#'   anew, or that `"thomas"` alone places from its fitted process; for
#'   `"focal"`, `NULL` with several species tested: each in turn.
#' @param test The test whose p-value and envelope come first:
#'   `"erl"`, `"rank"`, `"mad"`, `"st"`, `"qdir"` or `"dclf"` (see Tests).
#' @param alternative `"two.sided"`, `"greater"` (the observed curve above
#'   the simulated ones) or `"less"`.
#' @param statistic `"delta"` (Delta MCI), `"mci"` (MCI), the name of a
#'   species (its contribution to Delta MCI), or `"combined"`: Delta MCI and
#'   every species' contribution, tested as `combined` says.
#'   `"species:all"`, or the names of two or more species: each species'
#'   contribution tested on its own and all of them together as `combined`
#'   says, from one set of simulations (the result's `species_table`).
#' @param combined For `statistic = "combined"` (and the family of
#'   `"species:all"`): `"two-step"` (the default,
#'   after Mrkvicka, Myllymaki and Hahn 2017): each statistic tested on its
#'   own, every curve given its p-value in each, the curves then ordered by
#'   the extreme rank length of these p-values; each statistic's envelope is
#'   its own test's at the level the second step sets. `"one-step"`: the
#'   curves one after the other, tested as one curve (use a test that puts
#'   every value on the same footing: `"erl"`, `"rank"`, `"st"` or `"qdir"`).
#' @param composite With `null = "thomas"`: the second-stage simulations of
#'   the correction for the fit (0: none), `kalvor-test --composite`.
#' @param fit_range,fit_exponents With `null = "thomas"`: the largest r of
#'   the fit (`NULL`: a quarter of the window's shorter side) and the
#'   contrast's exponents q and p, `--fit-range` and `--fit-exponents`.
#' @param fdr_envelope The algorithm of the false discovery rate envelope of
#'   the points of the test (after Mrkvicka and Myllymaki 2023): `"iatse"`
#'   (iteratively adaptive two-stage, the default) or `"atse"` (adaptive
#'   two-stage), `kalvor-test --fdr-envelope`. A point is flagged where the
#'   observed curve lies outside it, the expected share of false discoveries
#'   among the flagged points at most `alpha` (`man kalvor-test`, FDR
#'   ENVELOPE).
#' @param local_r `NULL`, or radii: the result's `local` is then
#'   [mci_local()]'s patterns at these radii with two more marks,
#'   `null_low` and `null_high`, the pointwise envelope of each plot's
#'   information over the test's simulated patterns (as `kalvor-test
#'   --local`), `NA` where the null model moves the centre's point (every
#'   point under `"csr"`, `"torus"`, `"hpp"` and `"thomas"`; those of the
#'   focal or shifted species under `"focal"` and `null_species` torus).
#' @param min_tested With `"species:all"` or several species: a species of
#'   fewer points is listed as rare (`status` `"rare"`), not tested.
#' @param alpha Level of the test and of the envelopes.
#' @param test_radii `NULL`, or `c(from, to)`: the test is made on the radii
#'   of `r` from `from` to `to` only (compared in single precision, as
#'   `kalvor` stores radii); every radius is still simulated.
#' @param undefined `"drop"` or `"stop"` (see Undefined radii).
#' @param allow_outside Test `"csr"` or `"torus"` on a pattern with points
#'   outside the window, with a warning (refused otherwise).
#' @param seed Seed of the simulations: a whole number from 0 up (as a
#'   character string for values above 2^53, up to 18446744073709551615).
#' @return `mci_test()`: an object of class `"mci_test"` (an `htest`) with
#'   \describe{
#'     \item{`p.value`, `p.interval`, `standard.error`, `p.upper.bound`}{the
#'       chosen test's p-value, its range over the orders of tied curves (for
#'       `"rank"` the p-interval), its Monte Carlo standard error (`NA` at
#'       the floor) and, at the floor, the upper 95% bound on p;}
#'     \item{`decision`}{`"rejected"`, `"not rejected"` or `"undecided"`;}
#'     \item{`part.p.values`, `combined`}{for a two-step combined test, the
#'       observed curve's p-value in each statistic alone; how it was tested;}
#'     \item{`extreme_count`}{the curves at least as extreme as the observed
#'       one, itself included;}
#'     \item{`statistic`}{the same count as the numeric `statistic` of the
#'       `htest`, named "curves at least as extreme";}
#'     \item{`methods`}{the methods paragraph of the run (see
#'       [mci_methods()]);}
#'     \item{`unitname`}{the pattern's unit of length, for the plot's axis;}
#'     \item{`tests`}{a data frame of every test: `test`, `title`, `p`,
#'       `p_low`, `standard_error`, `floor_bound`, `extreme_count`,
#'       `decision`;}
#'     \item{`pointwise_level`}{the true level of the pointwise band;}
#'     \item{`tied`, `dropped`}{the radii (data frames of `statistic` and
#'       `r`) where every curve takes one value, and those left out of the
#'       test because a simulated pattern is undefined there;}
#'     \item{`undefined_simulations`, `outside`}{the simulated patterns with
#'       an undefined radius, and the points outside the window that the
#'       null model moves inside;}
#'     \item{`bandwidths`}{the kernel bandwidth of each species (named by
#'       the species; `NA` for a species not placed by a kernel): `sigma`,
#'       or what `sigma = "auto"` chose;}
#'     \item{`species_table`}{for `"species:all"` or several species, a data
#'       frame with the columns of `kalvor-test --species-table`: `species`,
#'       `plants`, `status` (`"tested"` or `"rare"`), `p` (the ERL p-value of
#'       its curve), `p_family` (family-wise adjusted: the smallest level at
#'       which the curve leaves the ERL envelope of every tested curve taken
#'       as one), `p_holm`, `q` (Benjamini-Hochberg), `above` and `below`
#'       (the radii where the curve leaves its own envelope),
#'       `largest_departure` (observed minus mean over the standard deviation
#'       of all curves), `largest_at` (its radius), `fdr_above` and
#'       `fdr_below` (the radii where the curve lies outside the false
#'       discovery rate envelope of every tested species' points);
#'       otherwise `NULL`;}
#'     \item{`species_departures`}{with it, the long form of every tested
#'       species' curve, the rows of `kalvor-test --departures`: `species`,
#'       `radius`, `departure` (standardised, as `largest_departure`) and
#'       `exit` (`"above"` or `"below"` where the curve leaves its envelope,
#'       else `"inside"`; `NA` with the departure at a radius not tested);}
#'     \item{`local`}{with `local_r`, the plot centres as marked patterns
#'       (see `local_r`); otherwise `NULL`;}
#'     \item{`fdr_envelope`}{the false discovery rate envelope: its
#'       `algorithm`, `index` (of the simulations' rank envelopes), `pi0`
#'       (the estimated share of true nulls), `widest` (no envelope met the
#'       level) and the count of points `flagged`;}
#'     \item{`each_focal`}{`TRUE` for `null = "focal"` without `focal`: each
#'       species tested against patterns of its own. `p.value` is then the
#'       smallest Holm-adjusted p of the species, `part.p.values` each
#'       species' own p, `tests`, `table` and `fdr_envelope` are `NULL` (no
#'       envelope of the family) and `as.data.frame()` gives the species
#'       table;}
#'   }
#'   the species' names in the order they are numbered (`species_order`),
#'   and the settings (`test`, `null`, `nsim`, `seed`, `alpha`, `mode`,
#'   `statistic_name`, `parts`, `radii`, ...). `as.data.frame()` gives the
#'   table of `kalvor-test -o`:
#'   one row per radius of the test (per radius of every statistic for
#'   `"combined"`) with `statistic`, `radius`, `observed`, `central`,
#'   `pointwise_low`, `pointwise_high`, `pointwise_exit`, then `low`, `high`
#'   and `exit` of every test with an envelope (`erl_low`, `erl_high`,
#'   `erl_exit`, `rank_...`, `mad_...`, `st_...`, `qdir_...`, and of the
#'   false discovery rate envelope, `fdr_low`, `fdr_high`, `fdr_exit`); an exit is 1
#'   above the envelope, -1 below, 0 inside. `print()` shows it as tests are
#'   shown in R; `plot()` draws the observed curve in its envelopes with the
#'   exits marked.
#' @seealso [mci_curves()] for every simulated curve; [plot.mci_test()].
#' @examples
#' data(amacrine, package = "spatstat.data")
#' r <- mci_radii(0.02, 0.2, 0.012)
#' gt <- mci_test(amacrine, r, nsim = 199, null = "labels", seed = 1, threads = 2)
#' gt
#' plot(gt)
#' head(as.data.frame(gt))
#'
#' # One-sided: is Delta MCI above what independent labels give, at the
#' # small radii only?
#' mci_test(amacrine, r, nsim = 99, null = "labels", alternative = "greater",
#'          test_radii = c(0.02, 0.1), threads = 2)
#'
#' data(lansing, package = "spatstat.data")
#' # Maples shifted against the other trees; Delta MCI and every species'
#' # contribution, each tested alone and their p-values combined.
#' gl <- mci_test(lansing, mci_radii(0.02, 0.2, 0.036), nsim = 99, null = "torus",
#'                null_species = "maple", statistic = "combined", test = "st", threads = 2)
#' gl
#' plot(gl)
#'
#' # Maple against the other trees kept in place, maple's own spread over
#' # the plot kept by its kernel estimate.
#' mci_test(lansing, mci_radii(0.02, 0.2, 0.036), nsim = 39, null = "focal", focal = "maple",
#'          sigma = "auto", threads = 2)
#' # Each species in turn as the focal one: the species table.
#' mci_test(lansing, mci_radii(0.02, 0.2, 0.036), nsim = 39, null = "focal",
#'          statistic = "species:all", threads = 2)$species_table
#' @export
mci_test <- function(X, r, nsim = 2499, null = c("csr", "labels", "torus", "hpp", "focal", "thomas"), null_species = NULL,
                     sigma = NULL, focal = NULL,
                     test = c("erl", "rank", "mad", "st", "qdir", "dclf"),
                     alternative = c("two.sided", "greater", "less"), statistic = "delta",
                     mode = c("sub", "full", "full-self"), alpha = 0.05, test_radii = NULL,
                     undefined = c("drop", "stop"), allow_outside = FALSE, seed = 1, window = NULL,
                     threads = NULL, combined = c("two-step", "one-step"), min_tested = 10, composite = 0,
                     fit_range = NULL, fit_exponents = c(0.25, 2), fdr_envelope = c("iatse", "atse"),
                     local_r = NULL) {
  data_name <- deparse1(substitute(X))
  fdr_envelope <- match.arg(fdr_envelope)
  null <- match.arg(null)
  fit <- fit_settings(null, composite, fit_range, fit_exponents)
  test <- match.arg(test)
  several <- identical(statistic, "combined") || identical(statistic, "species:all") || length(statistic) > 1L
  if (!missing(combined) && !several)
    stop("'combined' says how to test statistic = \"combined\" (or several species)", call. = FALSE)
  combined <- match.arg(combined)
  alternative <- match.arg(alternative)
  mode <- match.arg(mode)
  undefined <- match.arg(undefined)
  if (!is.numeric(alpha) || length(alpha) != 1L || !is.finite(alpha) || alpha <= 0 || alpha >= 1)
    stop("'alpha' must be a number between 0 and 1", call. = FALSE)
  needed <- .minimum_simulations(alpha, alternative)
  if (needed > .max_simulations())
    stop(sprintf("level %g needs at least %.0f simulations for the pointwise band, more than the %d that can be run",
                 alpha, needed, .max_simulations()), call. = FALSE)
  run <- run_simulations(X, r, nsim, list(null, null_species, sigma, focal), statistic, mode, alpha, alternative,
                         test_radii, undefined, allow_outside, seed, window, threads, curves_only = FALSE,
                         minimum = needed, combination = combined, min_tested = min_tested, fit = fit,
                         fdr_envelope = fdr_envelope, local_r = local_r)
  res <- run$result
  map <- run$map
  stages <- length(run$r)
  used <- res$used
  part <- (used - 1L) %/% stages + 1L
  stage <- (used - 1L) %% stages + 1L

  table <- data.frame(statistic = run$part_names[part], radius = run$r[stage], observed = res$observed[used],
                      central = res$central, pointwise_low = res$pointwise_low,
                      pointwise_high = res$pointwise_high, pointwise_exit = res$pointwise_exits)
  for (t in res$tests) {
    if (length(t$low) == 0L) next
    table[[paste0(t$key, "_low")]] <- t$low
    table[[paste0(t$key, "_high")]] <- t$high
    table[[paste0(t$key, "_exit")]] <- t$exits
  }
  table$fdr_low <- res$fdr$low
  table$fdr_high <- res$fdr$high
  table$fdr_exit <- res$fdr$exits
  # A composite run: every test's plain and corrected p closes each row, as in kalvor-test -o.
  if (!is.null(res$composite))
    for (k in seq_along(res$tests)) {
      table[[paste0(res$tests[[k]]$key, "_p")]] <- res$tests[[k]]$p
      table[[paste0(res$tests[[k]]$key, "_p_corrected")]] <- res$composite[[k]]
    }
  tests <- data.frame(test = names(res$tests), title = vapply(res$tests, `[[`, "", "title"),
                      p = vapply(res$tests, `[[`, 0, "p"), p_low = vapply(res$tests, `[[`, 0, "p_low"),
                      standard_error = vapply(res$tests, `[[`, 0, "standard_error"),
                      floor_bound = vapply(res$tests, `[[`, 0, "floor_bound"),
                      extreme_count = vapply(res$tests, `[[`, 0L, "extreme_count"),
                      decision = vapply(res$tests, `[[`, "", "decision"), row.names = NULL)
  if (!is.null(res$composite)) tests$p_corrected <- res$composite
  chosen <- res$tests[[test]]
  part_p <- if (length(chosen$part_p) > 0L) stats::setNames(chosen$part_p, run$part_names[unique(part)])
  wanted_undefined <- setdiff(which(res$wanted), used)

  result <- structure(list(
    method = paste0(sprintf("Global envelope test of %s: %s, %s", run$description, chosen$title, sides_text(alternative)),
                    if (length(run$part_names) > 1L) paste0(", ", combined)),
    data.name = data_name, p.value = chosen$p, p.interval = c(chosen$p_low, chosen$p),
    p.corrected = if (!is.null(res$composite)) res$composite[[match(test, names(res$tests))]],
    composite = if (fit$composite > 0L) fit$composite,
    standard.error = chosen$standard_error, p.upper.bound = chosen$floor_bound, decision = chosen$decision,
    alternative = alternative, extreme_count = chosen$extreme_count,
    more_extreme_count = chosen$more_extreme_count, part.p.values = part_p,
    combined = if (length(run$part_names) > 1L) combined, tests = tests,
    test = test, null = run$null_name, null_meaning = run$null_meaning, nsim = run$nsim, seed = run$seed,
    alpha = alpha, mode = mode, statistic = c("curves at least as extreme" = chosen$extreme_count),
    statistic_name = run$description, parts = run$part_names, unitname = map$unitname,
    bandwidths = stats::setNames(res$bandwidths, map$levels),
    points = length(map$x), species = map$nsp, species_order = map$levels, window = map$window,
    radii = run$r, test_radii = test_radii,
    pointwise_level = res$pointwise_level, pointwise_k = res$pointwise_k,
    local = if (!is.null(res$local)) local_patterns(X, window, map, check_radii(local_r), res$local),
    fdr_envelope = list(algorithm = res$fdr$algorithm, index = res$fdr$index, pi0 = res$fdr$pi0,
                        widest = res$fdr$widest, flagged = sum(res$fdr$exits != 0)),
    tied = points_frame(run, res$tied), undefined_simulations = res$undefined_count,
    dropped = points_frame(run, wanted_undefined), outside = res$outside, table = table,
    species_table = if (is.null(res$species)) NULL else species_frame(res$species, map$levels),
    species_departures = if (is.null(res$departures)) NULL else species_frame(res$departures, map$levels),
    methods = .methods_text(map, run$r, run$settings, test, window_text(map$window), data_name,
                            paste("the R package kalvor", utils::packageVersion("kalvor")))),
    class = c("mci_test", "htest"))
  if (!is.null(res$fits)) attr(result, "fits") <- fits_frame(res$fits, map$levels)
  if (identical(sub(",.*", "", run$null_name), "focal")) result <- each_focal_result(result)
  result
}

# Each species in turn as the focal one: its curve came from simulations of
# its own, so the family is tested by Holm over the species' ERL tests (the
# smallest adjusted p-value), not by an envelope of the family's curves:
# the tests and table of the whole curve are left out.
each_focal_result <- function(result) {
  tested <- result$species_table[result$species_table$status == "tested", ]
  p <- min(tested$p_holm)
  result$method <- sprintf("Global envelope tests of %s, each species against its own simulated patterns: %s, %s; the family by Holm",
                           result$statistic_name, "ERL (extreme rank length)", sides_text(result$alternative))
  result$p.value <- p
  result$p.interval <- c(p, p)
  result$decision <- if (p <= result$alpha) "rejected" else "not rejected"
  result$part.p.values <- stats::setNames(tested$p, tested$species)
  for (field in c("standard.error", "p.upper.bound", "extreme_count", "more_extreme_count", "tests", "table",
                  "combined", "fdr_envelope"))
    result[field] <- list(NULL)
  result$test <- "erl"
  result$statistic <- c("species rejected by Holm" = sum(tested$p_holm <= result$alpha))
  result$each_focal <- TRUE
  result
}

print_each_focal <- function(x) {
  cat("\n\t", x$method, "\n\n", sep = "")
  cat(sprintf("data:  %s: %d points, %d species; %d radii from %s to %s, %s mode\n", x$data.name, x$points, x$species,
              length(x$radii), radii_text(x$radii[1L]), radii_text(x$radii[length(x$radii)]), x$mode))
  cat(sprintf("null model: %s (%s)\n", x$null, x$null_meaning))
  cat(sprintf("simulations = %d of each species, seed = %s, level = %s\n", x$nsim, x$seed, format(x$alpha)))
  cat(sprintf("p-value = %s (Holm: the smallest adjusted p of the %d species tested)\n", p_text(x$p.value),
              length(x$part.p.values)))
  cat("species: p alone: ", paste(names(x$part.p.values), p_text(x$part.p.values), collapse = ", "), "\n", sep = "")
  cat("verdict: ", x$decision, " at level ", format(x$alpha), " (the species_table holds every species' tests)\n\n",
      sep = "")
  invisible(x)
}

# The fit settings of run_simulations: the composite's second-stage
# simulations and the contrast's range and exponents (thomas only).
fit_settings <- function(null, composite, fit_range, fit_exponents) {
  if (!is.numeric(composite) || length(composite) != 1L || !is.finite(composite) || composite != round(composite) ||
      composite < 0 || composite > .max_simulations())
    stop(sprintf("'composite' must be a whole number from 0 to %d", .max_simulations()), call. = FALSE)
  if (composite > 0 && null != "thomas")
    stop("'composite' needs a fitted null model (null = \"thomas\")", call. = FALSE)
  if (!is.null(fit_range) && (!is.numeric(fit_range) || length(fit_range) != 1L || !is.finite(fit_range) ||
                              fit_range <= 0))
    stop("'fit_range' must be a positive number, or NULL (a quarter of the window's shorter side)", call. = FALSE)
  if (!is.numeric(fit_exponents) || length(fit_exponents) != 2L || any(!is.finite(fit_exponents)) ||
      any(fit_exponents <= 0))
    stop("'fit_exponents' must be two positive numbers (q and p)", call. = FALSE)
  list(composite = as.integer(composite), fit_range = if (is.null(fit_range)) 0 else as.numeric(fit_range),
       fit_q = as.numeric(fit_exponents[1L]), fit_p = as.numeric(fit_exponents[2L]))
}

# The fits of every species with points, as kalvor-test --fits writes them.
fits_frame <- function(fits, levels) {
  f <- as.data.frame(fits, stringsAsFactors = FALSE)
  f <- f[f$n > 0L, , drop = FALSE]
  f$species <- levels[f$species]
  rownames(f) <- NULL
  f
}

# "the rectangle 0..1 x 0..1", or the polygons of a polygonal window.
window_text <- function(window) {
  if (is.null(window$polygons)) {
    return(sprintf("the rectangle %s..%s x %s..%s", format(window$xrange[1L]), format(window$xrange[2L]),
                   format(window$yrange[1L]), format(window$yrange[2L])))
  }
  holes <- sum(vapply(window$polygons, function(p) length(p$holes), 0L))
  sprintf("a polygonal window of %d outer ring%s and %d hole%s", length(window$polygons),
          if (length(window$polygons) == 1L) "" else "s", holes, if (holes == 1L) "" else "s")
}

#' The methods paragraph of a test
#'
#' What a paper's methods section says of an [mci_test()]: the pattern, the
#' radii, the mode, the statistic in nats, the test with its reference, the
#' null model, the number of simulations, the seed and the level, and how
#' the p-value and its Monte Carlo error are reported; the same text as
#' `kalvor-test --methods` gives for the same run. (A function named
#' `methods()` would hide R's own [utils::methods()].)
#'
#' @param x An [mci_test()] result.
#' @return The paragraph, a character string of class `mci_methods`, printed
#'   wrapped to the console's width.
#' @examples
#' data(amacrine, package = "spatstat.data")
#' gt <- mci_test(amacrine, mci_radii(0.02, 0.2, 0.012), nsim = 99, null = "labels", threads = 2)
#' mci_methods(gt)
#' @export
mci_methods <- function(x) {
  if (!inherits(x, "mci_test")) stop("'x' must be a result of mci_test()", call. = FALSE)
  structure(x$methods, class = "mci_methods")
}

#' @export
print.mci_methods <- function(x, ...) {
  writeLines(strwrap(unclass(x)))
  invisible(x)
}

#' Every simulated curve of a global envelope test, as a curve set
#'
#' The observed curve and the `nsim` simulated curves that [mci_test()]
#' tests, for computing other tests, combining runs, or handing them to other
#' global envelope software in R: a curve set (class `curve_set`, a list of
#' `r`, `obs`, `sim_m` and `is_residual`), the form the global envelope
#' package of R (GET) takes, so that for example `GET::global_envelope_test(cs)`
#' runs on it directly when that package is installed; `as.data.frame()`
#' gives one row per radius and curve. The values are those that
#' `kalvor-test --curves` writes for the same pattern, options and seed.
#'
#' @inheritParams mci_test
#' @return A curve set (class `c("mci_curves", "curve_set")`): a list with
#'   `r` (the radii), `obs` (the observed curve), `sim_m` (a matrix of one
#'   column per simulated curve, one row per radius, none for `nsim = 0`) and `is_residual`
#'   (`FALSE`); a value undefined (no plot of nonzero probability) is `NA`.
#'   Attributes: `in_test` (whether a test would use the radius: within
#'   `test_radii` and defined on every curve), `statistic`, `null`, `mode`,
#'   `seed`, `undefined_simulations`. For `statistic = "combined"`, a list of
#'   such curve sets, one per statistic (`delta`, then every species),
#'   the form other software takes for a combined test.
#' @examples
#' data(amacrine, package = "spatstat.data")
#' cs <- mci_curves(amacrine, r = mci_radii(0.02, 0.2, 0.012), nsim = 99, null = "torus",
#'                  threads = 2)
#' str(cs)
#' matplot(cs$r, cs$sim_m, type = "l", col = "grey", lty = 1, xlab = "r", ylab = "Delta MCI")
#' lines(cs$r, cs$obs, lwd = 2)
#'
#' # Delta MCI and every species' contribution on Lansing Woods: one curve set each.
#' data(lansing, package = "spatstat.data")
#' sets <- mci_curves(lansing, r = mci_radii(0.02, 0.2, 0.036), nsim = 39, null = "torus",
#'                    statistic = "combined", threads = 2)
#' names(sets)
#'
#' # Recomputed from the curves: the MAD p-value against the mean of all curves.
#' all <- cbind(cs$obs, cs$sim_m)
#' deviation <- apply(abs(all - rowMeans(all)), 2, max)
#' mean(deviation >= deviation[1])
#' @export
mci_curves <- function(X, r, nsim = 2499, null = c("csr", "labels", "torus", "hpp", "focal", "thomas"), null_species = NULL,
                       sigma = NULL, focal = NULL,
                       statistic = "delta", mode = c("sub", "full", "full-self"), test_radii = NULL,
                       undefined = c("drop", "stop"), allow_outside = FALSE, seed = 1, window = NULL,
                       threads = NULL, fit_range = NULL, fit_exponents = c(0.25, 2)) {
  null <- match.arg(null)
  mode <- match.arg(mode)
  undefined <- match.arg(undefined)
  run <- run_simulations(X, r, nsim, list(null, null_species, sigma, focal), statistic, mode, 0.05, "two.sided",
                         test_radii, undefined, allow_outside, seed, window, threads, curves_only = TRUE, minimum = 0,
                         fit = fit_settings(null, 0, fit_range, fit_exponents))
  res <- run$result
  sets <- curve_sets(run, res$observed, res$simulated, res$wanted)
  settings <- list(null = run$null_name, mode = mode, seed = run$seed, undefined_simulations = res$undefined_count)
  if (length(sets) == 1L) return(do.call(structure, c(list(sets[[1L]]), settings)))
  do.call(structure, c(list(sets), statistic = run$description, settings))
}

#' @rdname mci_curves
#' @param x A curve set from `mci_curves()`.
#' @param row.names,optional,... Ignored, as by [as.data.frame()]'s methods.
#' @return `as.data.frame()`: a data frame with `r`, `curve` (`"obs"`, then
#'   `"sim_1"` .. `"sim_N"`) and `value`, one row per radius and curve.
#' @export
as.data.frame.mci_curves <- function(x, row.names = NULL, optional = FALSE, ...) {
  values <- cbind(x$obs, x$sim_m)
  data.frame(r = rep(x$r, ncol(values)), curve = rep(c("obs", paste0("sim_", seq_len(ncol(x$sim_m)))),
                                                      each = length(x$r)),
             value = as.vector(values))
}

# The curves of a run, one curve set per statistic of the curve.
curve_sets <- function(run, observed, simulated, wanted) {
  stages <- length(run$r)
  defined <- !is.na(observed) & rowSums(is.na(simulated)) == 0
  sets <- lapply(seq_along(run$part_names), function(k) {
    rows <- (k - 1L) * stages + seq_len(stages)
    structure(list(r = run$r, obs = observed[rows], sim_m = simulated[rows, , drop = FALSE], is_residual = FALSE),
              in_test = wanted[rows] & defined[rows], statistic = run$part_descriptions[k],
              class = c("mci_curves", "curve_set"))
  })
  names(sets) <- run$part_names
  sets
}

# Checks the settings in R terms, runs the simulations, and turns the
# outcomes that end a run without a test into R errors.
# `null_model`: the null, null_species, sigma and focal arguments.
run_simulations <- function(X, r, nsim, null_model, statistic, mode, alpha, alternative, test_radii,
                            undefined, allow_outside, seed, window, threads, curves_only, minimum,
                            combination = "two-step", min_tested = 10,
                            fit = fit_settings("csr", 0, NULL, c(0.25, 2)), fdr_envelope = "iatse",
                            local_r = NULL) {
  map <- point_map(X, window)
  if (!is.numeric(min_tested) || length(min_tested) != 1L || !is.finite(min_tested) || min_tested < 0 ||
      min_tested != round(min_tested))
    stop("'min_tested' must be a whole number from 0", call. = FALSE)
  r <- check_radii(r)
  if (!is.numeric(nsim) || length(nsim) != 1L || !is.finite(nsim) || nsim != round(nsim) || nsim < 0 ||
      nsim > .max_simulations())
    stop(sprintf("'nsim' must be a whole number from 0 to %d", .max_simulations()), call. = FALSE)
  if (nsim == 0 && !curves_only)
    stop("nsim = 0 runs no test: mci_curves(X, r, nsim = 0) gives the observed curve alone", call. = FALSE)
  if (nsim < minimum)
    stop(sprintf("%d simulations are too few at level %g%s: the envelopes need at least %.0f", as.integer(nsim),
                 alpha, if (alternative == "two.sided") "" else " one-sided", minimum), call. = FALSE)
  flag_arg(allow_outside, "allow_outside")
  # Without a simulation the null model plays no part (the kernel and
  # focal models, which need their settings, are then read as csr).
  statistic_option <- statistic_text(statistic, map$levels)
  several <- statistic_option == "species:all" || grepl("^species:[0-9]+,", statistic_option)
  null_text <- if (nsim == 0) {
    if (null_model[[1L]] %in% c("csr", "labels", "torus")) null_model[[1L]] else "csr"
  } else {
    do.call(null_option, c(null_model, list(map, several)))
  }
  bounds <- test_bounds(test_radii, r)
  seed <- seed_text(seed)
  settings <- list(
    ifsub = mode_ifsub(mode), statistic = statistic_option, null = null_text, nsim = as.integer(nsim), seed = seed,
    alpha = alpha, alternative = alternative, test_from = bounds[1L], test_to = bounds[2L],
    combination = combination, stop_at_undefined = undefined == "stop", allow_outside = allow_outside,
    threads = threads_arg(threads), curves_only = curves_only, min_tested = min_tested, fdr_envelope = fdr_envelope)
  settings <- c(settings, fit)
  if (!is.null(local_r)) settings$local_radii <- check_radii(local_r)
  result <- .global_test(map, r, settings)

  run <- list(map = map, r = r, nsim = as.integer(nsim), seed = seed, result = result, settings = settings,
              null_name = named_null(result$null_name, map$levels),
              null_meaning = named_species(result$null_meaning, map$levels),
              description = named_species(result$statistic, map$levels),
              part_names = part_names(result$parts, map$levels))
  run$part_descriptions <- part_description(run$part_names)
  if (result$outside > 0L)
    warning(sprintf("%d of %d points lie outside the window, and the %s null model puts every simulated point inside ",
                    result$outside, length(map$x), run$null_name),
            "(allow_outside = TRUE): the test compares unlike patterns", call. = FALSE)

  switch(result$outcome,
    stopped = {
      sim <- result$undefined_simulation
      curves <- curve_sets(run, result$observed, result$simulated, result$wanted)
      condition("kalvor_undefined", sprintf(
        "simulated pattern %d has no plot of nonzero probability at r = %g (no point far enough from the edges to be a plot centre, or only plots whose combination has probability 0), so %s is undefined there: stopped (undefined = \"stop\")",
        sim, r[result$undefined_stage], run$description),
        simulation = sim, r = r[result$undefined_stage], curves = if (length(curves) == 1L) curves[[1L]] else curves)
    },
    nothing_defined = condition("kalvor_undefined", sprintf(
      "no radius of the test is defined on every curve: %d of %d simulated patterns have an undefined radius (the first, simulated pattern %d, at r = %g); choose smaller radii",
      result$undefined_count, nsim, result$undefined_simulation, r[result$undefined_stage]),
      simulation = result$undefined_simulation, r = r[result$undefined_stage], curves = NULL),
    no_information = condition("kalvor_no_information", sprintf(
      "the test has no information: every one of the %d curves takes the same value at every radius of the test (%s), so the null model cannot tell the observed pattern from the simulated ones",
      nsim + 1L, points_text(points_frame(run, result$tied), length(run$part_names) > 1L))),
    run)
}

# Signals an error of class `class` with `message` and the fields in `...`.
condition <- function(class, message, ...) {
  stop(structure(class = c(class, "error", "condition"), list(message = message, call = NULL, ...)))
}

# The null model as kalvor-test's option names it, from R's names.
# `several`: the statistic tests several species (each may be the focal one
# in turn).
null_option <- function(null, null_species, sigma, focal, map, several = FALSE) {
  if (null %in% c("hpp", "focal")) return(kernel_null_option(null, null_species, sigma, focal, map, several))
  if (null == "thomas" && (!is.null(sigma) || !is.null(focal))) return(thomas_null_option(null_species, sigma, focal, map))
  if (!is.null(sigma) || !is.null(focal))
    stop(sprintf("the %s null model takes no 'sigma' or 'focal' (they belong to \"hpp\", \"focal\" and \"thomas\")",
                 null), call. = FALSE)
  if (!null %in% c("csr", "thomas") && map$nsp < 2L)
    stop(sprintf("the %s null model needs at least two species; X holds one, and every %s of it gives the same curve",
                 null, if (null == "labels") "permutation" else "shift"), call. = FALSE)
  if (is.null(null_species)) return(null)
  if (!is.character(null_species) || anyNA(null_species))
    stop("'null_species' must be species of X (names of its marks), or NULL", call. = FALSE)
  wanted <- c(csr = 0L, torus = 1L, labels = 2L, thomas = 0L)[[null]]
  if (length(null_species) != wanted || anyDuplicated(null_species))
    stop(switch(null, csr = "the csr null model takes no 'null_species'",
                thomas = "the thomas null model takes no 'null_species'",
                torus = "'null_species' of the torus null model is one species, the one shifted against the rest",
                labels = "'null_species' of the labels null model is two different species, whose labels are permuted"),
         call. = FALSE)
  k <- match(null_species, map$levels)
  if (anyNA(k))
    stop(sprintf("'null_species' holds \"%s\", not a species of X (%s)", null_species[is.na(k)][1L],
                 paste(map$levels, collapse = ", ")), call. = FALSE)
  paste0(null, ":", paste(k, collapse = ","))
}

# hpp:SIGMA, focal:K or focal:K,hpp:SIGMA; without `focal` and with several
# species tested, focal or focal,hpp:SIGMA (each species in turn).
kernel_null_option <- function(null, null_species, sigma, focal, map, several = FALSE) {
  if (!is.null(null_species))
    stop(sprintf("the %s null model takes no 'null_species'%s", null,
                 if (null == "focal") "; name the species placed anew with 'focal'" else ""), call. = FALSE)
  if (null == "hpp") {
    if (!is.null(focal)) stop("the hpp null model takes no 'focal'", call. = FALSE)
    if (is.null(sigma)) stop("the hpp null model needs 'sigma', the kernel's bandwidth, or sigma = \"auto\"",
                             call. = FALSE)
    return(paste0("hpp:", sigma_text(sigma)))
  }
  if (is.null(focal) && several) {
    if (map$nsp < 2L)
      stop("the focal null model needs at least two species; X holds one, with no other point to place it against",
           call. = FALSE)
    return(paste0("focal", if (!is.null(sigma)) paste0(",hpp:", sigma_text(sigma))))
  }
  paste0("focal:", focal_number(focal, map), if (!is.null(sigma)) paste0(",hpp:", sigma_text(sigma)))
}

# thomas,hpp:SIGMA (inhomogeneous, of intensity each species' kernel
# estimate) or focal:K,thomas (species K alone from its fitted process).
thomas_null_option <- function(null_species, sigma, focal, map) {
  if (!is.null(null_species)) stop("the thomas null model takes no 'null_species'", call. = FALSE)
  if (!is.null(sigma) && !is.null(focal))
    stop("the thomas null model takes 'sigma' (each species inhomogeneous, of intensity its kernel estimate) or ",
         "'focal' (that species alone placed anew), not both", call. = FALSE)
  if (!is.null(sigma)) return(paste0("thomas,hpp:", sigma_text(sigma)))
  paste0("focal:", focal_number(focal, map), ",thomas")
}

# The number of the species `focal` names, after the checks of a focal model.
focal_number <- function(focal, map) {
  if (!is.character(focal) || length(focal) != 1L || is.na(focal))
    stop("the focal null model needs 'focal', the species (a factor level of X) placed anew, or a statistic of ",
         "several species (\"species:all\" or their names), each placed anew in turn", call. = FALSE)
  if (map$nsp < 2L)
    stop("the focal null model needs at least two species; X holds one, with no other point to place it against",
         call. = FALSE)
  k <- match(focal, map$levels)
  if (is.na(k))
    stop(sprintf("'focal' is \"%s\", not a species of X (%s)", focal, paste(map$levels, collapse = ", ")),
         call. = FALSE)
  k
}

# A bandwidth in full (read back as the same double), or "auto".
sigma_text <- function(sigma) {
  if (identical(sigma, "auto")) return("auto")
  if (!is.numeric(sigma) || length(sigma) != 1L || !is.finite(sigma) || sigma <= 0)
    stop("'sigma' must be a positive bandwidth in the units of X, or \"auto\"", call. = FALSE)
  sprintf("%.17g", sigma)
}

statistic_text <- function(statistic, levels) {
  if (!is.character(statistic) || length(statistic) < 1L || anyNA(statistic))
    stop("'statistic' must be \"delta\", \"mci\", \"combined\", \"species:all\" or the names of species",
         call. = FALSE)
  if (length(statistic) > 1L) {
    k <- match(statistic, levels)
    if (anyNA(k))
      stop(sprintf("'statistic' names species of X (%s), not \"%s\"", paste(levels, collapse = ", "),
                   statistic[is.na(k)][1L]), call. = FALSE)
    return(paste0("species:", paste(k, collapse = ",")))
  }
  if (statistic %in% c("delta", "mci", "combined", "species:all")) return(statistic)
  k <- match(statistic, levels)
  if (is.na(k))
    stop(sprintf("'statistic' is \"delta\", \"mci\", \"combined\" or a species of X (%s), not \"%s\"",
                 paste(levels, collapse = ", "), statistic), call. = FALSE)
  paste0("species:", k)
}

# The species table of a run of several species, the species named by
# their levels.
species_frame <- function(species, levels) {
  frame <- as.data.frame(species, stringsAsFactors = FALSE)
  frame$species <- levels[frame$species]
  frame
}

# The bounds of the test's radii (NA: none), checked against the radii.
test_bounds <- function(test_radii, r) {
  if (is.null(test_radii)) return(c(NA_real_, NA_real_))
  if (!is.numeric(test_radii) || length(test_radii) != 2L || !all(is.finite(test_radii)))
    stop("'test_radii' must be NULL or c(from, to), two finite radii", call. = FALSE)
  if (test_radii[1L] > test_radii[2L])
    stop(sprintf("'test_radii': from (%g) is above to (%g)", test_radii[1L], test_radii[2L]), call. = FALSE)
  single <- .single(r)
  bounds <- .single(test_radii)
  if (!any(single >= bounds[1L] & single <= bounds[2L]))
    stop(sprintf("'test_radii' c(%g, %g) holds no radius of r (%g to %g)", test_radii[1L], test_radii[2L], r[1L],
                 r[length(r)]), call. = FALSE)
  as.double(test_radii)
}

# Species identifiers in the library's texts ("species 3", "torus:3",
# "species:3") as the names of X's species.
named_species <- function(text, levels) {
  for (k in rev(seq_along(levels))) text <- gsub(sprintf("\\bspecies %d\\b", k), levels[k], text)
  text
}
named_null <- function(text, levels) {
  kind <- sub(":.*", "", text)
  if (kind == text || kind == "hpp" || startsWith(text, "focal,") || startsWith(text, "thomas")) return(text)
  if (kind == "focal")
    return(sub("^focal:[0-9]+", paste0("focal:", levels[as.integer(sub("^focal:([0-9]+).*", "\\1", text))]), text))
  k <- as.integer(strsplit(sub(".*:", "", text), ",")[[1L]])
  paste0(kind, ":", paste(levels[k], collapse = ","))
}
part_names <- function(parts, levels) {
  species <- startsWith(parts, "species:")
  parts[species] <- paste0("species:", levels[as.integer(sub("species:", "", parts[species]))])
  parts
}
# "Delta MCI", "MCI", "contribution of maple to Delta MCI"; `short`: "maple".
part_description <- function(parts, short = FALSE) {
  species <- sub("^species:", "", parts)
  ifelse(parts == "delta", "Delta MCI", ifelse(parts == "mci", "MCI",
         if (short) species else sprintf("contribution of %s to Delta MCI", species)))
}

# Points of the curves (1-based whole-curve indices) as statistic and radius.
points_frame <- function(run, points) {
  stages <- length(run$r)
  data.frame(statistic = run$part_names[(points - 1L) %/% stages + 1L], r = run$r[(points - 1L) %% stages + 1L])
}

# "0.02 0.032", or by statistic for a combined curve: "Delta MCI 0.02; maple 0.1".
points_text <- function(points, combined = FALSE) {
  if (nrow(points) == 0L) return("")
  if (!combined) return(radii_text(points$r))
  by <- split(points$r, factor(points$statistic, unique(points$statistic)))
  paste(part_description(names(by), short = TRUE), vapply(by, radii_text, ""), collapse = "; ")
}

seed_text <- function(seed) {
  if (is.character(seed) && length(seed) == 1L && grepl("^[0-9]+$", seed)) return(seed)
  if (is.numeric(seed) && length(seed) == 1L && is.finite(seed) && seed >= 0 && seed == round(seed) &&
      seed <= 2^53)
    return(format(seed, scientific = FALSE))
  stop("'seed' must be a whole number from 0 up (a character string above 2^53)", call. = FALSE)
}

sides_text <- function(alternative)
  switch(alternative, two.sided = "two-sided", greater = "one-sided, greater", less = "one-sided, less")

# A p-value as kalvor-test writes it: 4 significant digits; a standard
# error: 2.
p_text <- function(p) sprintf("%.4g", p)
se_text <- function(se) sprintf("%.2g", se)
p_range_text <- function(low, p) if (low < p) paste(p_text(low), "to", p_text(p)) else p_text(p)

# The Monte Carlo error as kalvor-test words it: the jackknife's standard
# error, or at the floor (NA) the upper 95% bound on p.
error_text <- function(se, p, bound, nsim) {
  if (!is.na(se)) return(sprintf("standard error %s (jackknife over groups of simulations)", se_text(se)))
  sprintf(paste0("none at the floor: no simulated curve is as extreme as the observed one, and p = 1/(N+1) = %s is ",
                 "the smallest %d simulations can give; the p of unlimited simulations is below %.3g (upper 95%% ",
                 "bound, 1 - 0.05^(1/N))"), p_text(p), as.integer(nsim), bound)
}
short_error_text <- function(se, bound)
  if (is.na(se)) sprintf("at the floor, below %.3g at 95%%", bound) else paste("se", se_text(se))

# Radii for reading, as kalvor-test shows them (six significant digits of the
# single-precision radius).
radii_text <- function(r) paste(sprintf("%.6g", .single(r)), collapse = " ")

# The species in the order they are numbered, as kalvor-test lists them:
# "1 off; 2 on", a long list by its first names and its last.
species_order_text <- function(names) {
  numbered <- paste(seq_along(names), names)
  if (length(numbered) > 12L) numbered <- c(numbered[1:11], "...", numbered[length(numbered)])
  paste0("numbered in the order of their names: ", paste(numbered, collapse = "; "))
}

#' @rdname mci_test
#' @param x An `mci_test()` result.
#' @param ... Ignored.
#' @details `print()` shows the p-value with its Monte Carlo error, the other
#'   tests, the radii where the curve leaves the envelope and what the run
#'   could not tell; `as.data.frame()` gives the table of `kalvor-test -o`,
#'   column for column; `plot()` is [plot.mci_test()]; [mci_methods()] the
#'   methods paragraph.
#' @export
print.mci_test <- function(x, ...) {
  if (isTRUE(x$each_focal)) return(print_each_focal(x))
  curves <- x$nsim + 1L
  d <- x$table
  combined <- length(x$parts) > 1L
  of <- if (combined) "points" else "radii"
  cat("\n\t", x$method, "\n\n", sep = "")
  radii <- sprintf("%d radii from %s to %s", length(x$radii), radii_text(x$radii[1L]),
                   radii_text(x$radii[length(x$radii)]))
  if (!is.null(x$test_radii))
    radii <- paste0(radii, ", tested from ", radii_text(x$test_radii[1L]), " to ", radii_text(x$test_radii[2L]))
  cat(sprintf("data:  %s: %d points, %d species; %s, %s mode\n", x$data.name, x$points, x$species, radii, x$mode))
  cat("species: ", species_order_text(x$species_order), "\n", sep = "")
  cat(sprintf("null model: %s (%s)\n", x$null, x$null_meaning))
  cat(sprintf("simulations = %d, seed = %s, level = %s\n", x$nsim, x$seed, format(x$alpha)))
  if (x$test == "rank") {
    p <- sprintf("p-value = %s (the p-interval: %d of %d curves more extreme, %d at least as extreme, the observed one included)",
                 p_range_text(x$p.interval[1L], x$p.value), x$more_extreme_count, curves, x$extreme_count)
  } else {
    p <- sprintf("p-value = %s (%d of %d curves at least as extreme, the observed one included)", p_text(x$p.value),
                 x$extreme_count, curves)
    if (x$p.interval[1L] < x$p.value)
      p <- paste0(p, "; ", p_text(x$p.interval[1L]), " with its ties broken in its favour")
  }
  cat(p, "\n", sep = "")
  if (!is.null(x$p.corrected))
    cat(sprintf("corrected for the fit: p = %s (each simulated pattern refitted and tested against %d of its own)\n",
                p_text(x$p.corrected), x$composite))
  if (length(x$part.p.values) > 0L)
    cat("parts: p alone: ", paste(names(x$part.p.values), p_text(x$part.p.values), collapse = ", "), "\n", sep = "")
  cat("MC error = ", error_text(x$standard.error, x$p.value, x$p.upper.bound, x$nsim), "\n", sep = "")
  cat("alternative hypothesis: ", switch(x$alternative, two.sided = "two.sided", greater =
        "greater (the observed curve above the simulated ones)", less = "less (the observed curve below them)"),
      "\n", sep = "")
  others <- x$tests[x$tests$test != x$test, ]
  cat("other tests: ", paste(sprintf("%s p = %s (%s)", others$test, mapply(p_range_text, others$p_low, others$p),
                                     mapply(short_error_text, others$standard_error, others$floor_bound)),
                             collapse = ", "), "\n", sep = "")
  if (x$test == "dclf") {
    cat("exits: (the dclf test has no envelope)\n")
  } else {
    exits <- d[[paste0(x$test, "_exit")]]
    where <- c(if (any(exits > 0)) paste("above the global envelope at", points_text(frame_of(d, exits > 0), combined)),
               if (any(exits < 0)) paste("below it at", points_text(frame_of(d, exits < 0), combined)))
    if (length(where) == 0L && x$p.value <= x$alpha) {
      edge <- d$observed == d[[paste0(x$test, "_low")]] | d$observed == d[[paste0(x$test, "_high")]]
      where <- paste("none strictly; on the envelope's edge (tied values) at", points_text(frame_of(d, edge), combined))
    }
    cat("exits: ", if (length(where) > 0L) paste(where, collapse = "; ") else "none", "\n", sep = "")
  }
  if (nrow(x$tied) > 0L)
    cat("ties: every curve takes one value at ", points_text(x$tied, combined), ": no information there\n", sep = "")
  if (x$undefined_simulations > 0L)
    cat(sprintf("undefined: %d of %d simulated patterns have a radius without a plot of nonzero probability (no point far enough from the edges to be a plot centre, or only plots of probability 0)%s\n",
                x$undefined_simulations, x$nsim,
                if (nrow(x$dropped) == 0L) ", none of the test" else
                  paste0("; the test is made where every curve is defined, without ", points_text(x$dropped, combined))))
  if (x$outside > 0L)
    cat(sprintf("outside: %d points lie outside the window, and %s puts every simulated one inside (allow_outside = TRUE): the test compares unlike patterns\n",
                x$outside, x$null))
  cat(sprintf("pointwise: outside the pointwise band (level %s) at %d of %d %s (no test over the whole curve)\n",
              sprintf("%.4g", x$pointwise_level), sum(d$pointwise_exit != 0L), nrow(d), of))
  cat("verdict: ", x$decision, " at level ", format(x$alpha),
      if (x$decision == "undecided") paste0(": the p-interval ", p_range_text(x$p.interval[1L], x$p.value),
                                          " spans the level; use nsim = 2500 or more, or test = \"erl\""),
      "\n\n", sep = "")
  invisible(x)
}

frame_of <- function(d, take) data.frame(statistic = d$statistic[take], r = d$radius[take])

#' @rdname mci_test
#' @export
as.data.frame.mci_test <- function(x, ...) if (isTRUE(x$each_focal)) x$species_table else x$table

#' Draw a global envelope test
#'
#' The observed curve in the global envelope of a test, with the pointwise
#' band (dashed), the central curve (dotted) and the radii where the observed
#' curve leaves the global envelope (red points); for a combined test, one
#' panel per statistic. An envelope left open by a one-sided test reaches
#' the edge of the plot.
#'
#' @param x An [mci_test()] result.
#' @param test The test whose envelope is drawn: by default the one the
#'   result shows first; any of `"erl"`, `"rank"`, `"mad"`, `"st"`, `"qdir"`
#'   (`"dclf"` has no envelope: only the band is drawn).
#' @param main,xlab,ylab Title and axis labels (for a combined test the
#'   panels are titled by statistic). The x axis is named after the
#'   pattern's unit ("r (one unit = 924 feet)"), the y axis after the
#'   statistic, in nats.
#' @param ylim The range of the y axis (default: every curve drawn).
#' @param legend `FALSE` leaves the legend out; it stands in the corner of
#'   the plot the curves cover least.
#' @param col The colour of the observed curve.
#' @param ... Further graphical parameters for [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' data(amacrine, package = "spatstat.data")
#' gt <- mci_test(amacrine, mci_radii(0.02, 0.2, 0.012), nsim = 99, null = "labels", threads = 2)
#' plot(gt)
#' plot(gt, test = "mad")
#'
#' # One-sided, on Lansing Woods: the open side of the envelope reaches the edge.
#' data(lansing, package = "spatstat.data")
#' plot(mci_test(lansing, mci_radii(0.02, 0.2, 0.024), nsim = 39, null = "torus",
#'               alternative = "less", threads = 2))
#' @export
plot.mci_test <- function(x, test = x$test, ..., main = NULL, xlab = NULL, ylab = NULL, ylim = NULL, legend = TRUE,
                          col = "black") {
  if (isTRUE(x$each_focal))
    stop("each species was tested against simulated patterns of its own, with no envelope of them all: ",
         "the species_table holds their tests (kalvor-plot draws it)", call. = FALSE)
  if (!is.character(test) || length(test) != 1L || !test %in% x$tests$test)
    stop("'test' must be one of ", paste(x$tests$test, collapse = ", "), call. = FALSE)
  d <- x$table
  p <- x$tests$p[x$tests$test == test]
  if (is.null(main)) main <- sprintf("%s, %s null: p = %s", x$tests$title[x$tests$test == test], x$null, p_text(p))
  if (is.null(xlab)) xlab <- radius_label(x$unitname)
  parts <- unique(d$statistic)
  if (length(parts) > 1L) {
    old <- graphics::par(mfrow = grDevices::n2mfrow(length(parts)), oma = c(0, 0, 2, 0))
    on.exit(graphics::par(old))
  }
  for (part in parts) {
    rows <- d[d$statistic == part, , drop = FALSE]
    label <- part_description(part, short = TRUE)
    draw_envelope(rows, test, main = if (length(parts) > 1L) label else main, xlab = xlab,
                  ylab = if (is.null(ylab)) paste(label, "(nats)") else ylab, ylim = ylim,
                  legend = isTRUE(legend) && part == parts[1L], col = col, ...)
  }
  if (length(parts) > 1L) graphics::mtext(main, outer = TRUE, font = 2)
  invisible(x)
}

# "r (one unit = 662 microns)", or "r" for a pattern without a unit.
radius_label <- function(unitname) {
  axis <- if (is.null(unitname)) NULL else summary(unitname)$axis
  if (is.null(axis)) "r" else paste("r", axis)
}

draw_envelope <- function(d, test, main, xlab, ylab, ylim, legend, col, ...) {
  low <- d[[paste0(test, "_low")]]
  high <- d[[paste0(test, "_high")]]
  values <- c(d$observed, d$central, low, high, d$pointwise_low, d$pointwise_high)
  if (is.null(ylim)) ylim <- range(values[is.finite(values)])
  graphics::plot(d$radius, d$observed, type = "n", ylim = ylim, xlab = xlab, ylab = ylab, main = main, ...)
  # An open edge reaches beyond the plot region.
  reach <- function(v) pmin(pmax(v, ylim[1L] - diff(ylim) - 1), ylim[2L] + diff(ylim) + 1)
  if (!is.null(low))
    graphics::polygon(c(d$radius, rev(d$radius)), reach(c(low, rev(high))), col = "grey85", border = NA)
  graphics::lines(d$radius, reach(d$pointwise_low), lty = 2)
  graphics::lines(d$radius, reach(d$pointwise_high), lty = 2)
  graphics::lines(d$radius, d$central, lty = 3)
  graphics::lines(d$radius, d$observed, lwd = 2, col = col)
  if (!is.null(low)) {
    out <- d[[paste0(test, "_exit")]] != 0L
    graphics::points(d$radius[out], d$observed[out], pch = 19, col = "red")
  }
  if (legend) {
    drawn <- c(d$observed, d$central, pmin(pmax(c(low, high), ylim[1L]), ylim[2L]))
    graphics::legend(legend_corner(rep(d$radius, length.out = length(drawn)), drawn),
                     c("observed", "mean of all curves", "global envelope", "pointwise band", "exits"),
                     lty = c(1, 3, NA, 2, NA), lwd = c(2, 1, NA, 1, NA), pch = c(NA, NA, 15, NA, 19),
                     col = c(col, "black", "grey85", "black", "red"), bty = "n")
  }
}
