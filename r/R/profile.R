#' MCI, Exp(MCI) and Delta MCI of a point pattern over a series of radii
#'
#' Lays a circular plot of each radius around every point whose circle lies
#' inside the window (touching the border is inside) and records which
#' species occur in it. MCI is the mean information, in natural units, of the
#' plots' presence/absence combinations under a model in which every species
#' is placed independently at random with its own density; Exp(MCI) is the
#' information expected under that model, and Delta MCI = MCI - Exp(MCI) is
#' positive when species combinations are rarer than independence predicts.
#'
#' A pattern that `kalvor` could hold (at most 14,999 points of at most 100
#' species in a rectangle) gives the values `kalvor` stores in an actual-map
#' analysis of the same map at the same radii, bit for bit: coordinates and
#' window are taken in single precision as `kalvor` reads them from its
#' files, and the MCI column is Delta MCI + Exp(MCI) formed in single
#' precision, as in `kalvor`'s summary table. With radii from [mci_radii()]
#' the rows are those of `kalvor`'s graph data file. When single precision
#' would move a point or an edge of the window by more than a millionth of
#' the window's shorter side (projected coordinates such as UTM), the
#' pattern is first moved to the window's lower-left corner, exactly, as
#' `kalvor-import` moves such a table: no statistic depends on where the
#' window lies, and the positions stay as measured.
#'
#' Any other pattern (more points or species, or a polygonal window with
#' holes) is computed as `kalvor-test` computes a table of plants beyond
#' `kalvor`'s limits: the same statistics in double precision from the
#' coordinates as given, with sums over the species in a fixed order, so
#' the values are those `kalvor-test` gives for the same table and window
#' file at any number of threads. A plot of radius r lies around a point
#' whose whole circle lies in the window (inside the outer rings, outside
#' every hole); no plot has probability 0 there, so `zero_plots` is 0.
#' Coordinates recorded to 0.1 m (or 0.01 m) put many pairs at exactly a
#' radius: the pattern's resolution is the largest power of ten of which
#' every coordinate's shortest decimal text is a whole multiple, as
#' `kalvor-test` finds it in a table, and a pair at exactly r (r as its
#' single-precision value's shortest decimal) lies within it, decided
#' exactly; [mci_test()] simulates on the same grid.
#'
#' Factor levels without a point are dropped; the species are the remaining
#' levels in the order of their names, whatever the order of the levels
#' (`kalvor`'s identifiers 1, 2, ...): numerically when every name is a
#' number (codes 2 and 10 in that order), otherwise by the bytes of the names
#' (upper case before lower case), as `kalvor-test` numbers the species of a
#' table. So the same plants give the same values, curves and p-values in R
#' and on the command line.
#'
#' @param X The pattern: a [spatstat.geom::ppp] with one factor of marks, the
#'   species (a multitype pattern), or a data frame with columns `x`, `y` and
#'   `species` (a factor, or values made into one).
#' @param r Increasing radii, from 0 up; for example [mci_radii()].
#' @param mode How a plot's combination is formed: `"sub"` leaves the centre
#'   plant's own species out of it (`kalvor`'s IFSUB 1); `"full"` takes all
#'   species, the centre plant not counting in its own plot (IFSUB 0);
#'   `"full-self"` takes all species, the centre plant counting (IFSUB 2).
#' @param window For a data frame `X` only: the window, an
#'   [spatstat.geom::owin] (a rectangle, or polygonal with holes; a mask is
#'   refused, see [spatstat.geom::as.polygonal()]) or `c(xmin, xmax, ymin,
#'   ymax)`.
#' @param allow_outside Points outside the window are refused unless
#'   `TRUE`: then they take part as neighbours of the points inside (never
#'   as plot centres), as `kalvor` treats them. A polygonal window, or a
#'   pattern beyond `kalvor`'s limits, takes only points inside it.
#' @param threads Threads to use; `NULL` for every core (or the number in the
#'   environment variable `KALVOR_THREADS`). The results do not depend on it.
#' @return An [spatstat.explore::fv] object with columns `r`, `MCI`,
#'   `ExpMCI` and `DeltaMCI`, whose default plot is Delta MCI against `r`;
#'   `plot(p, cbind(MCI, ExpMCI) ~ r)` shows MCI against its expectation. A
#'   radius at which no plot has a combination of nonzero probability has no
#'   defined values: they are `NA`, with a warning. Attributes:
#'   \describe{
#'     \item{`contributions`}{an `fv` with `r` and one column per species: the
#'       species' contribution to Delta MCI (the mean information of the
#'       plots centred on its points minus the information expected for them).
#'       Delta MCI is their mean weighted by the species' plot counts.}
#'     \item{`stages`}{a data frame with `r`, `plots` (the number of plots),
#'       `zero_plots` (plots whose combination has probability 0, left out of
#'       MCI) and `var`, the variance of the number of species per plot.}
#'     \item{`mode`}{the mode.}
#'     \item{`precision`}{`"single"` on `kalvor`'s path, `"double"` on the
#'       large-map path.}
#'   }
#' @seealso [mci_radii()] for `kalvor`'s radii.
#' @examples
#' library(spatstat.geom)
#' data(lansing, package = "spatstat.data")
#' p <- mci_profile(lansing, r = mci_radii(0.02, 0.2, 0.012), threads = 2)
#' p
#' plot(p)
#' plot(attr(p, "contributions"))
#'
#' # A data frame with a window
#' data(amacrine, package = "spatstat.data")
#' cells <- as.data.frame(amacrine)
#' names(cells)[3] <- "species"
#' mci_profile(cells, r = c(0.05, 0.1), window = Window(amacrine), mode = "full", threads = 2)
#'
#' # A polygonal window with a hole: the Lansing trees around a clearing
#' clearing <- owin(poly = list(list(x = c(0, 1, 1, 0), y = c(0, 0, 1, 1)),
#'                              list(x = c(0.4, 0.4, 0.6, 0.6), y = c(0.4, 0.6, 0.6, 0.4))))
#' around <- lansing[clearing]
#' plot(mci_profile(around, r = mci_radii(0.02, 0.2, 0.036), threads = 2))
#' @export
mci_profile <- function(X, r, mode = c("sub", "full", "full-self"), window = NULL, allow_outside = FALSE,
                        threads = NULL) {
  mode <- match.arg(mode)
  allow_outside <- flag_arg(allow_outside, "allow_outside")
  map <- point_map(X, window)
  r <- check_radii(r)
  res <- .profile(map, r, mode_ifsub(mode), threads_arg(threads), allow_outside)

  undefined <- is.na(res$delta)
  if (any(undefined))
    warning(sprintf("no plot of nonzero probability at r = %s (no point far enough from the edges to be a plot centre, or only plots whose combination has probability 0): the values there are NA",
                    paste(format(r[undefined]), collapse = ", ")), call. = FALSE)

  p <- spatstat.explore::fv(
    data.frame(r = r, MCI = res$mci, ExpMCI = res$expected, DeltaMCI = res$delta),
    argu = "r", ylab = quote(Delta * MCI(r)), valu = "DeltaMCI", fmla = DeltaMCI ~ r,
    alim = range(r), labl = c("r", "MCI(r)", "Exp(MCI)(r)", "Delta*MCI(r)"),
    desc = c("radius r", "mean combination information MCI", "expected MCI under independence",
             "Delta MCI = MCI - Exp(MCI)"),
    unitname = map$unitname, fname = "Delta*MCI")

  species <- make.names(map$levels, unique = TRUE)
  contributions <- data.frame(r = r, res$contribution)
  names(contributions) <- c("r", species)
  attr(p, "contributions") <- spatstat.explore::fv(
    contributions, argu = "r", ylab = quote(D(r)), valu = species[1L],
    fmla = stats::as.formula(paste("cbind(", paste(species, collapse = ", "), ") ~ r")),
    alim = range(r), labl = c("r", paste0(species, "(r)")),
    desc = c("radius r", sprintf("contribution of species %s to Delta MCI", map$levels)),
    unitname = map$unitname, fname = "D")
  attr(p, "stages") <- data.frame(r = r, plots = res$plots, zero_plots = res$zero_plots, var = res$variance)
  attr(p, "mode") <- mode
  attr(p, "precision") <- res$precision
  p
}
