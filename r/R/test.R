#' Global envelope test of Delta MCI over all radii
#'
#' Computes a statistic of [mci_profile()] at every radius of `r` for the
#' pattern (the observed curve) and for `nsim` patterns simulated under a null
#' model, and tests the observed curve against the simulated ones over all
#' radii at once: one p-value for the whole curve, a global envelope that the
#' observed curve leaves where the test finds the departure, and the
#' pointwise band for comparison. This is the test of the program
#' `kalvor-test`, from the same library: with the same pattern, radii,
#' options and seed, the curves, p-values and envelopes are the same, bit for
#' bit, at any number of threads.
#'
#' Null models (each keeps the window and every species' number of points):
#' `"csr"` places every point independently and uniformly in the window;
#' `"labels"` keeps the positions and permutes the species labels over them;
#' `"torus"` shifts each species' pattern as a whole by its own random offset,
#' wrapped around the rectangle, which keeps every species' own pattern and
#' tests only the association between species.
#'
#' Tests: `"erl"`, the extreme rank length test (Myllymaki et al. 2017,
#' Global envelope tests for spatial processes, JRSS B 79: 381-404), and
#' `"mad"`, the maximum absolute deviation from the mean of the simulated
#' curves. Each p-value counts the observed curve among the `nsim + 1` curves,
#' so it is never 0. The pointwise band is the k-th smallest and largest
#' simulated value at each radius, k = floor(alpha (nsim + 1) / 2); checked at
#' many radii at once it rejects a true null model far more often than
#' `alpha`.
#'
#' @inheritParams mci_profile
#' @param nsim Number of simulated patterns.
#' @param null Null model: `"csr"`, `"labels"` or `"torus"`.
#' @param test The test whose p-value, envelope and verdict are shown:
#'   `"erl"` or `"mad"`; the other test's p-value is given as well.
#' @param statistic `"delta"` (Delta MCI), `"mci"` (MCI), or the name of a
#'   species: its contribution to Delta MCI.
#' @param alpha Level of the test and of the envelopes.
#' @param seed Seed of the simulations: a whole number from 0 up (as a
#'   character string for values above 2^53, up to 18446744073709551615).
#' @return `mci_test()`: an object of class `"mci_test"` (an `htest`) with
#'   `p.value`, `p.values` (both tests), `extreme_count`, the settings, and
#'   the table of `as.data.frame()`: `r`, `observed`, `central` (the mean of
#'   the simulated curves), `pointwise_low`, `pointwise_high`, `global_low`,
#'   `global_high` (the chosen test's global envelope) and `exit` (1 above the
#'   global envelope, -1 below, 0 inside). `print()` shows it as tests are
#'   shown in R, `plot()` draws the observed curve in its envelopes with the
#'   exits marked.
#' @seealso [mci_curves()] for every simulated curve.
#' @examples
#' data(amacrine, package = "spatstat.data")
#' gt <- mci_test(amacrine, r = mci_radii(0.02, 0.2, 0.012), nsim = 199, null = "labels",
#'                seed = 1, threads = 2)
#' gt
#' plot(gt)
#' head(as.data.frame(gt))
#'
#' data(lansing, package = "spatstat.data")
#' mci_test(lansing, r = mci_radii(0.02, 0.2, 0.024), nsim = 99, null = "torus", test = "mad",
#'          threads = 2)
#' @export
mci_test <- function(X, r, nsim = 2499, null = c("csr", "labels", "torus"), test = c("erl", "mad"),
                     statistic = "delta", mode = c("sub", "full", "full-self"), alpha = 0.05, seed = 1,
                     window = NULL, threads = NULL) {
  data_name <- deparse1(substitute(X))
  null <- match.arg(null)
  test <- match.arg(test)
  mode <- match.arg(mode)
  if (!is.numeric(alpha) || length(alpha) != 1L || !is.finite(alpha) || alpha <= 0 || alpha >= 1)
    stop("'alpha' must be a number between 0 and 1", call. = FALSE)
  run <- run_simulations(X, r, nsim, null, statistic, mode, alpha, seed, window, threads, curves_only = FALSE)
  res <- run$result
  chosen <- res[[test]]
  other <- if (test == "erl") "mad" else "erl"
  table <- data.frame(r = run$r, observed = res$observed, central = chosen$central,
                      pointwise_low = res$pointwise_low, pointwise_high = res$pointwise_high,
                      global_low = chosen$low, global_high = chosen$high, exit = chosen$exits)
  structure(list(
    method = sprintf("Global envelope test of %s: %s, two-sided", res$statistic, test_title(test)),
    data.name = data_name, p.value = chosen$p, alternative = "two.sided",
    p.values = c(erl = res$erl$p, mad = res$mad$p), extreme_count = chosen$extreme_count,
    test = test, other = other, null = null, null_meaning = res$null_meaning, nsim = run$nsim,
    seed = run$seed, alpha = alpha, mode = mode, statistic = res$statistic,
    points = length(run$map$x), species = run$map$nsp, pointwise_exits = res$pointwise_exits,
    table = table), class = c("mci_test", "htest"))
}

#' Every simulated curve of a global envelope test, as a curve set
#'
#' The observed curve and the `nsim` simulated curves that [mci_test()]
#' tests, for computing other tests, combining runs, or handing them to other
#' global envelope software in R: a list of `r`, `obs` and `sim_m`, the form
#' such software takes as a curve set.
#'
#' @inheritParams mci_test
#' @return A list with `r` (the radii), `obs` (the observed curve) and `sim_m`
#'   (a matrix of one column per simulated curve, one row per radius); the
#'   settings are in its attributes `null`, `statistic`, `mode`, `seed`.
#' @examples
#' data(amacrine, package = "spatstat.data")
#' cs <- mci_curves(amacrine, r = mci_radii(0.02, 0.2, 0.012), nsim = 99, null = "torus",
#'                  threads = 2)
#' str(cs)
#' matplot(cs$r, cs$sim_m, type = "l", col = "grey", lty = 1, xlab = "r", ylab = "Delta MCI")
#' lines(cs$r, cs$obs, lwd = 2)
#' @export
mci_curves <- function(X, r, nsim = 2499, null = c("csr", "labels", "torus"), statistic = "delta",
                       mode = c("sub", "full", "full-self"), seed = 1, window = NULL, threads = NULL) {
  null <- match.arg(null)
  mode <- match.arg(mode)
  run <- run_simulations(X, r, nsim, null, statistic, mode, 0.05, seed, window, threads, curves_only = TRUE,
                         minimum = 1L)
  structure(list(r = run$r, obs = run$result$observed, sim_m = run$result$simulated),
            null = null, statistic = run$result$statistic, mode = mode, seed = run$seed)
}

run_simulations <- function(X, r, nsim, null, statistic, mode, alpha, seed, window, threads, curves_only,
                            minimum = .minimum_simulations(alpha)) {
  map <- point_map(X, window)
  r <- check_radii(r)
  if (!is.numeric(nsim) || length(nsim) != 1L || !is.finite(nsim) || nsim != round(nsim) || nsim < 1 ||
      nsim > 999999)
    stop("'nsim' must be a whole number from 1 to 999999", call. = FALSE)
  if (nsim < minimum)
    stop(sprintf("%d simulations are too few at level %g: the envelopes need at least %d", as.integer(nsim),
                 alpha, minimum), call. = FALSE)
  if (null %in% c("labels", "torus") && map$nsp < 2L)
    stop(sprintf("the %s null model needs at least two species; X holds one", null), call. = FALSE)
  seed <- seed_text(seed)
  result <- .global_test(map, r, mode_ifsub(mode), statistic_text(statistic, map$levels), null,
                         as.integer(nsim), seed, alpha, threads_arg(threads), curves_only)
  list(map = map, r = r, nsim = as.integer(nsim), seed = seed, result = result)
}

statistic_text <- function(statistic, levels) {
  if (!is.character(statistic) || length(statistic) != 1L || is.na(statistic))
    stop("'statistic' must be \"delta\", \"mci\" or the name of a species", call. = FALSE)
  if (statistic %in% c("delta", "mci")) return(statistic)
  k <- match(statistic, levels)
  if (is.na(k))
    stop(sprintf("'statistic' is \"delta\", \"mci\" or a species of X (%s), not \"%s\"",
                 paste(levels, collapse = ", "), statistic), call. = FALSE)
  paste0("species:", k)
}

seed_text <- function(seed) {
  if (is.character(seed) && length(seed) == 1L && grepl("^[0-9]+$", seed)) return(seed)
  if (is.numeric(seed) && length(seed) == 1L && is.finite(seed) && seed >= 0 && seed == round(seed) &&
      seed <= 2^53)
    return(format(seed, scientific = FALSE))
  stop("'seed' must be a whole number from 0 up (a character string above 2^53)", call. = FALSE)
}

test_title <- function(test) if (test == "erl") "ERL (extreme rank length)" else "MAD (maximum absolute deviation)"

# A p-value as kalvor-test writes it: 4 significant digits.
p_text <- function(p) sprintf("%.4g", p)

# Radii for reading, as kalvor-test shows them (six significant digits of the
# single-precision radius).
radii_text <- function(r) paste(sprintf("%.6g", .single(r)), collapse = " ")

#' @export
print.mci_test <- function(x, ...) {
  curves <- x$nsim + 1L
  cat("\n\t", x$method, "\n\n", sep = "")
  cat(sprintf("data:  %s: %d points, %d species; %d radii from %s to %s, %s mode\n", x$data.name, x$points,
              x$species, nrow(x$table), radii_text(x$table$r[1L]), radii_text(x$table$r[nrow(x$table)]),
              x$mode))
  cat(sprintf("null model: %s (%s)\n", x$null, x$null_meaning))
  cat(sprintf("simulations = %d, seed = %s, level = %s\n", x$nsim, x$seed, format(x$alpha)))
  cat(sprintf("p-value = %s (%d of %d curves at least as extreme, the observed one included)\n",
              p_text(x$p.value), x$extreme_count, curves))
  cat("alternative hypothesis: two.sided\n")
  cat(sprintf("other test: %s, p-value = %s\n", test_title(x$other), p_text(x$p.values[[x$other]])))
  exits <- x$table$exit
  where <- c(if (any(exits > 0)) paste("above the global envelope at r =", radii_text(x$table$r[exits > 0])),
             if (any(exits < 0)) paste("below it at r =", radii_text(x$table$r[exits < 0])))
  cat("exits: ", if (length(where) > 0L) paste(where, collapse = "; ") else "none", "\n", sep = "")
  cat(sprintf("pointwise: outside the band at %d of %d radii (no test over the whole curve)\n\n",
              sum(x$pointwise_exits != 0L), nrow(x$table)))
  invisible(x)
}

#' @export
as.data.frame.mci_test <- function(x, ...) x$table

#' @export
plot.mci_test <- function(x, ..., main = NULL, xlab = "r", ylab = x$statistic) {
  d <- x$table
  if (is.null(main)) main <- sprintf("%s, %s null: p = %s", test_title(x$test), x$null, p_text(x$p.value))
  ylim <- range(d[c("observed", "global_low", "global_high", "pointwise_low", "pointwise_high")])
  graphics::plot(d$r, d$observed, type = "n", ylim = ylim, xlab = xlab, ylab = ylab, main = main, ...)
  graphics::polygon(c(d$r, rev(d$r)), c(d$global_low, rev(d$global_high)), col = "grey85", border = NA)
  graphics::lines(d$r, d$pointwise_low, lty = 2)
  graphics::lines(d$r, d$pointwise_high, lty = 2)
  graphics::lines(d$r, d$central, lty = 3)
  graphics::lines(d$r, d$observed, lwd = 2)
  out <- d$exit != 0L
  graphics::points(d$r[out], d$observed[out], pch = 19, col = "red")
  graphics::legend("topright", c("observed", "mean of simulations", "global envelope", "pointwise band", "exits"),
                   lty = c(1, 3, NA, 2, NA), lwd = c(2, 1, NA, 1, NA), pch = c(NA, NA, 15, NA, 19),
                   col = c("black", "black", "grey85", "black", "red"), bty = "n")
  invisible(x)
}
