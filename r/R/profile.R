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
#' @param r Increasing radii, from 0 up; for example [mci_radii()]. By
#'   default 20 radii from a twentieth of `rmax` to `rmax`, a quarter of the
#'   shorter side of the window's frame (spatstat's rule for the K function,
#'   without its term for dense patterns, so that every pattern in the same
#'   window gets the same radii, as [spatstat.explore::envelope()] needs).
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
#' @return An [spatstat.explore::fv] object (of class `mci_profile`) with
#'   columns `r`, `MCI`, `ExpMCI` and `DeltaMCI`, in nats (natural
#'   logarithms), whose default plot is Delta MCI against `r`;
#'   `plot(p, cbind(MCI, ExpMCI) ~ r)` shows MCI against its expectation,
#'   its y axis labelled after the formula. `ExpMCI` is the theoretical MCI
#'   under independence; Delta MCI has no exact theoretical value (0 only
#'   approximately), so [spatstat.explore::envelope()] centres its envelope
#'   on the simulations: `envelope(X, mci_profile, nsim = 39)` works as
#'   with spatstat's own functions. A
#'   radius at which no plot has a combination of nonzero probability has no
#'   defined values: they are `NA`, with a warning. Attributes:
#'   \describe{
#'     \item{`contributions`}{an `fv` (of class `mci_contributions`) with `r`
#'       and one column per species (named by [make.names()]; the plot's
#'       legend and the attribute `species` keep the names as given): the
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
#' plot(p, cbind(MCI, ExpMCI) ~ r, main = "Lansing Woods")
#'
#' # The default radii, and an envelope by spatstat's envelope()
#' data(amacrine, package = "spatstat.data")
#' e <- spatstat.explore::envelope(amacrine, mci_profile, nsim = 19, threads = 1, verbose = FALSE)
#' plot(e)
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
mci_profile <- function(X, r = NULL, mode = c("sub", "full", "full-self"), window = NULL, allow_outside = FALSE,
                        threads = NULL) {
  mode <- match.arg(mode)
  allow_outside <- flag_arg(allow_outside, "allow_outside")
  map <- point_map(X, window)
  r <- check_radii(if (is.null(r)) default_radii(map) else r)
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
  class(p) <- c("mci_profile", class(p))

  species <- make.names(map$levels, unique = TRUE)
  contributions <- data.frame(r = r, res$contribution)
  names(contributions) <- c("r", species)
  attr(p, "contributions") <- spatstat.explore::fv(
    contributions, argu = "r", ylab = quote(D(r)), valu = species[1L],
    fmla = stats::as.formula(paste("cbind(", paste(species, collapse = ", "), ") ~ r")),
    alim = range(r), labl = c("r", paste0(species, "(r)")),
    desc = c("radius r", sprintf("contribution of species %s to Delta MCI", map$levels)),
    unitname = map$unitname, fname = "D")
  class(attr(p, "contributions")) <- c("mci_contributions", class(attr(p, "contributions")))
  attr(attr(p, "contributions"), "species") <- map$levels
  attr(p, "stages") <- data.frame(r = r, plots = res$plots, zero_plots = res$zero_plots, var = res$variance)
  attr(p, "mode") <- mode
  attr(p, "precision") <- res$precision
  p
}

# 20 radii up to a quarter of the shorter side of the window's frame.
default_radii <- function(map) {
  rmax <- min(diff(map$window$xrange), diff(map$window$yrange)) / 4
  seq(rmax / 20, rmax, length.out = 20)
}

# The y label of a plot of a profile: the columns the formula draws, in nats.
formula_label <- function(x, fmla) {
  lhs <- if (is.null(fmla)) "DeltaMCI" else all.vars(stats::as.formula(fmla)[[2L]])
  names <- c(MCI = "MCI", ExpMCI = "Exp(MCI)", DeltaMCI = "Delta MCI")
  shown <- ifelse(lhs %in% names(names), names[lhs], lhs)
  paste0(paste(shown, collapse = ", "), " (nats)")
}

#' Plot an MCI profile or its species contributions
#'
#' `plot()` of an [mci_profile()] is spatstat's [spatstat.explore::plot.fv()]
#' with the y axis named after what the formula draws, in nats (`Delta MCI
#' (nats)`, or `MCI, Exp(MCI) (nats)` for `cbind(MCI, ExpMCI) ~ r`), and the x
#' axis with the pattern's unit. Of its `contributions`, every species' line
#' with its name as given; past `named` species, the `named` largest
#' contributions (largest absolute value over the radii) are drawn in colours
#' that colour-blind readers tell apart and named, the others grey under one
#' legend entry. Every argument of `plot.fv` (`ylim`, `main`, `legend`,
#' `col`, ...) is passed on.
#'
#' @param x An [mci_profile()] result, or its `contributions` attribute.
#' @param fmla,main,ylab,legend,legendavoid,col,lty As for
#'   [spatstat.explore::plot.fv()]; the legend of a profile avoids the
#'   curves by default.
#' @param named How many species to name (default 8; `Inf` names every one).
#' @param ... Passed to [spatstat.explore::plot.fv()].
#' @return As [spatstat.explore::plot.fv()], invisibly.
#' @examples
#' data(lansing, package = "spatstat.data")
#' p <- mci_profile(lansing, mci_radii(0.02, 0.2, 0.012), threads = 2)
#' plot(p, ylim = c(-0.5, 2.5), main = "Lansing Woods")
#' plot(p, cbind(MCI, ExpMCI) ~ r)
#' plot(attr(p, "contributions"), named = 3)
#' @export
plot.mci_profile <- function(x, fmla, ..., main = NULL, ylab = NULL, legendavoid = TRUE) {
  if (is.null(main)) main <- deparse1(substitute(x))
  if (is.null(ylab)) ylab <- formula_label(x, if (missing(fmla)) NULL else fmla)
  table <- as_fv(x, "mci_profile")
  if (missing(fmla)) return(invisible(plot(table, ..., main = main, ylab = ylab, legendavoid = legendavoid)))
  invisible(plot(table, fmla, ..., main = main, ylab = ylab, legendavoid = legendavoid))
}

# The table as spatstat's own fv, for spatstat's plot.
as_fv <- function(x, class) {
  class(x) <- setdiff(class(x), class)
  x
}

# Eight colours told apart with every common form of colour blindness (the
# yellow darkened to show on white).
safe_colours <- c("#0072B2", "#E69F00", "#009E73", "#D55E00", "#CC79A7", "#56B4E9", "#B8A000", "#000000")

#' @rdname plot.mci_profile
#' @export
plot.mci_contributions <- function(x, ..., named = 8, legend = TRUE, main = NULL,
                                   ylab = "contribution to Delta MCI (nats)", col = NULL, lty = NULL) {
  if (is.null(main)) main <- deparse1(substitute(x))
  style <- contribution_styles(x, named)
  col <- rep_len(if (is.null(col)) style$col else col, length(style$col))
  lty <- rep_len(if (is.null(lty)) style$lty else lty, length(style$lty))
  out <- plot(as_fv(x, "mci_contributions"), ..., main = main, col = col, lty = lty, legend = FALSE, ylab = ylab)
  if (isTRUE(legend)) {
    graphics::legend(legend_corner(rep(x$r, length(style$col)), style$values), style$labels, col = style$key_col,
                     lty = style$key_lty, bty = "n", cex = 0.8)
  }
  invisible(out)
}

# The colours and line types of the species' lines and the legend's
# entries: the `named` largest contributions in the safe colours, largest
# first, the others grey under one entry.
contribution_styles <- function(x, named) {
  species <- attr(x, "species")
  columns <- setdiff(names(x), "r")
  values <- as.data.frame(x)[columns]
  largest <- vapply(values, function(v) max(abs(v), 0, na.rm = TRUE), 0)
  order <- order(-largest)
  shown <- seq_along(columns) %in% order[seq_len(min(named, length(columns)))]
  rank <- match(seq_along(columns), order)
  col <- rep("grey70", length(columns))
  col[shown] <- safe_colours[(rank[shown] - 1L) %% length(safe_colours) + 1L]
  lty <- ifelse(shown, (rank - 1L) %/% length(safe_colours) + 1L, 1L)
  keys <- order[order %in% which(shown)]
  others <- sum(!shown)
  list(col = col, lty = lty, values = unlist(values, use.names = FALSE),
       labels = c(species[keys], if (others > 0L) sprintf("%d other species", others)),
       key_col = c(col[keys], if (others > 0L) "grey70"), key_lty = c(lty[keys], if (others > 0L) 1L))
}

# The corner of the plot region that the values cover least, for a legend.
legend_corner <- function(x, y) {
  ok <- is.finite(x) & is.finite(y)
  x <- x[ok]
  y <- y[ok]
  if (length(x) == 0L) return("topright")
  u <- (x - min(x)) / max(diff(range(x)), .Machine$double.eps)
  v <- (y - min(y)) / max(diff(range(y)), .Machine$double.eps)
  covered <- c(topright = sum(u > 0.55 & v > 0.6), topleft = sum(u < 0.45 & v > 0.6),
               bottomright = sum(u > 0.55 & v < 0.4), bottomleft = sum(u < 0.45 & v < 0.4))
  names(covered)[which.min(covered)]
}
