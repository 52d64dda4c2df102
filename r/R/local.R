#' The local information of the plots, as a marked point pattern
#'
#' For every plot centre (a point whose circle of radius `r` lies in the
#' window) the information of its plot's species combination and its part
#' in MCI and in Delta MCI: over the centres the parts sum to the pattern's
#' MCI and Delta MCI at that radius. The values are those of
#' `kalvor-test --local` (the definitions of the large-map engine, in double
#' precision, on any pattern).
#'
#' @inheritParams mci_profile
#' @param r One radius, or several (then a list of patterns, one per radius,
#'   named by it).
#' @return A `ppp` of the plot centres in the pattern's window, its marks a
#'   data frame of `species` (a factor), `information`, `mci_part` and
#'   `delta_part`; spatstat's `plot()` and `Smooth()` take it (choose the
#'   column, e.g. `Smooth(subset(P, select = delta_part))`).
#' @examples
#' data(lansing, package = "spatstat.data")
#' P <- mci_local(lansing, 0.05, threads = 2)
#' sum(spatstat.geom::marks(P)$delta_part)  # Delta MCI at r = 0.05
#' plot(subset(P, select = information), main = "information of each plot")
#' @export
mci_local <- function(X, r, mode = c("sub", "full", "full-self"), window = NULL, threads = NULL) {
  mode <- match.arg(mode)
  map <- point_map(X, window)
  r <- check_radii(r)
  local_patterns(X, window, map, r, .local_terms(map, r, mode_ifsub(mode), threads_arg(threads)))
}

# The plot centres of `terms` (from .local_terms, or a test's local terms
# with their null envelope) as one marked ppp per radius of `r`.
local_patterns <- function(X, window, map, r, terms) {
  win <- if (spatstat.geom::is.ppp(X)) spatstat.geom::Window(X) else as_window(window)
  species <- factor(map$levels[map$species], levels = map$levels)
  columns <- intersect(c("information", "mci_part", "delta_part", "null_low", "null_high"), names(terms))
  patterns <- lapply(seq_along(r), function(s) {
    at <- terms$stage == s
    plant <- terms$plant[at]
    marks <- data.frame(species = species[plant], lapply(terms[columns], `[`, at))
    spatstat.geom::ppp(X$x[plant], X$y[plant], window = win, marks = marks, check = FALSE)
  })
  if (length(r) == 1L) return(patterns[[1L]])
  names(patterns) <- format(r)
  patterns
}
