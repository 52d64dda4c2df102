#' Stage radii of kalvor's parameters
#'
#' The radii at which `kalvor` runs its stages for the first radius `R`, the
#' largest radius `SM` and the increment `CR`: `R`, `R + CR`, `R + 2 CR`, ...
#' while not above `SM`. As in `kalvor`, `R` is taken in double precision,
#' `SM` and `CR` in single precision, and the radii are formed by repeated
#' addition of the single-precision `CR` to the double-precision radius, not
#' by multiplication; a radius equal to `SM` is included. A `CR` of 0 or less
#' gives one stage, at `R`.
#'
#' @param R First radius.
#' @param SM Largest radius.
#' @param CR Increment from one stage to the next.
#' @return A numeric vector of radii (at most 300, `kalvor`'s limit).
#' @seealso [mci_profile()], which takes these radii as its `r`.
#' @examples
#' mci_radii(0.02, 0.2, 0.012)   # 16 radii
#' mci_radii(1, 2, 0.1)          # 10 radii: the eleventh comes out above 2
#' mci_radii(0.05, 0, 0)         # one stage
#'
#' # The radii of kalvor's parameters R = 0.02, SM = 0.2, CR = 0.012 on Lansing Woods
#' data(lansing, package = "spatstat.data")
#' p <- mci_profile(lansing, r = mci_radii(0.02, 0.2, 0.012), threads = 2)
#' p$r
#' @export
mci_radii <- function(R, SM, CR) {
  for (name in c("R", "SM", "CR")) {
    value <- get(name)
    if (!is.numeric(value) || length(value) != 1L || !is.finite(value))
      stop(sprintf("'%s' must be one finite number", name), call. = FALSE)
  }
  if (R < 0) stop(sprintf("'R' is negative (%g): radii are distances", R), call. = FALSE)
  radii <- .stage_radii(as.double(R), as.double(SM), as.double(CR))
  if (length(radii) == 0L)
    stop(sprintf("no stage: R (%g) is above SM (%g)", R, SM), call. = FALSE)
  radii
}
