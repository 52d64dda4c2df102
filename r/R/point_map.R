# The point map of X as the native code takes it: coordinates, species
# identifiers 1..nsp (the factor levels that occur, in the order of their
# names) and the window. Every refusal is an R error that names the problem.
point_map <- function(X, window = NULL) {
  if (spatstat.geom::is.ppp(X)) {
    if (!is.null(window))
      stop("'window' is for a data frame only: a ppp brings its own window", call. = FALSE)
    marks <- spatstat.geom::marks(X, dfok = TRUE)
    if (is.null(marks))
      stop("X has no marks: every point needs its species (a ppp with factor marks)", call. = FALSE)
    if (is.data.frame(marks))
      stop("X has several columns of marks: give it one factor of species, e.g. ",
           "X %mark% marks(X)$species", call. = FALSE)
    if (!is.factor(marks))
      stop("the marks of X are not a factor: give the species as a factor, ",
           "e.g. X %mark% factor(marks(X))", call. = FALSE)
    x <- X$x
    y <- X$y
    species <- marks
    win <- spatstat.geom::Window(X)
  } else if (is.data.frame(X)) {
    missing <- setdiff(c("x", "y", "species"), names(X))
    if (length(missing) > 0L)
      stop("the data frame X lacks the column(s) ", paste(missing, collapse = ", "),
           ": it needs x, y and species", call. = FALSE)
    if (is.null(window))
      stop("a data frame X needs a 'window': an owin or c(xmin, xmax, ymin, ymax)", call. = FALSE)
    win <- as_window(window)
    x <- X$x
    y <- X$y
    if (!is.numeric(x) || !is.numeric(y)) stop("x and y must be numeric", call. = FALSE)
    species <- X$species
    if (!is.factor(species)) species <- factor(species)
  } else {
    stop("X must be a ppp with factor marks (spatstat), or a data frame of x, y and species ",
         "with a window", call. = FALSE)
  }

  if (length(x) == 0L) stop("X holds no point", call. = FALSE)
  bad <- which(!is.finite(x) | !is.finite(y))
  if (length(bad) > 0L)
    stop(sprintf("%d point(s) have a missing or infinite coordinate (the first: point %d)",
                 length(bad), bad[1L]), call. = FALSE)
  if (anyNA(species))
    stop(sprintf("%d point(s) have no species (the first: point %d)", sum(is.na(species)),
                 which(is.na(species))[1L]), call. = FALSE)
  # Levels without a point take no part (they would have no density). The
  # others are numbered in the order of their names, as kalvor-test numbers
  # the species of a table, whatever the order of the levels.
  species <- droplevels(species)
  species <- factor(species, levels = levels(species)[.species_order(levels(species))])

  list(x = as.double(x), y = as.double(y), species = as.integer(species), nsp = nlevels(species),
       levels = levels(species), window = window_list(win), unitname = spatstat.geom::unitname(win))
}

# The window as the native code takes it: the bounding rectangle, and for a
# polygonal window its polygons, each outer ring (counter-clockwise in
# spatstat) with the holes (clockwise) that lie in it.
window_list <- function(win) {
  if (win$type == "mask")
    stop("the window of X is a mask: make it polygonal first, e.g. Window(X) <- as.polygonal(Window(X))",
         call. = FALSE)
  out <- list(xrange = as.double(win$xrange), yrange = as.double(win$yrange), polygons = NULL)
  if (win$type == "rectangle") return(out)
  rings <- lapply(win$bdry, function(b) list(x = as.double(b$x), y = as.double(b$y)))
  # A window made or changed by hand may hold what spatstat would refuse.
  for (k in seq_along(rings)) {
    bad <- which(!is.finite(rings[[k]]$x) | !is.finite(rings[[k]]$y))
    if (length(bad) > 0L)
      stop(sprintf("the window cannot be used: vertex %d of ring %d of its boundary is missing or infinite",
                   bad[1L], k), call. = FALSE)
  }
  area <- vapply(rings, function(b) sum(b$x * c(b$y[-1L], b$y[1L]) - c(b$x[-1L], b$x[1L]) * b$y) / 2, 0)
  if (any(area == 0))
    stop(sprintf("the window cannot be used: ring %d of its boundary has no area", which(area == 0)[1L]),
         call. = FALSE)
  outer <- which(area > 0)
  polygons <- lapply(outer, function(o) list(outer = rings[[o]], holes = list()))
  for (h in which(area < 0)) {
    # The hole belongs to the smallest outer ring around it.
    around <- outer[vapply(outer, function(o)
      spatstat.geom::inside.owin(rings[[h]]$x[1L], rings[[h]]$y[1L],
                                 spatstat.geom::owin(poly = rings[[o]], check = FALSE)), TRUE)]
    if (length(around) == 0L)
      stop("the window cannot be used: a hole of it lies in no outer ring", call. = FALSE)
    k <- match(around[which.min(area[around])], outer)
    polygons[[k]]$holes <- c(polygons[[k]]$holes, list(rings[[h]]))
  }
  out$polygons <- polygons
  out
}

as_window <- function(window) {
  if (spatstat.geom::is.owin(window)) return(window)
  if (is.numeric(window) && length(window) == 4L && all(is.finite(window))) {
    if (!(window[1L] < window[2L] && window[3L] < window[4L]))
      stop("the window c(xmin, xmax, ymin, ymax) needs xmin < xmax and ymin < ymax", call. = FALSE)
    return(spatstat.geom::owin(window[1:2], window[3:4]))
  }
  stop("'window' must be an owin or c(xmin, xmax, ymin, ymax)", call. = FALSE)
}

# kalvor's IFSUB of a mode.
mode_ifsub <- function(mode) c(sub = 1L, full = 0L, "full-self" = 2L)[[mode]]

# A TRUE or FALSE argument.
flag_arg <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    stop(sprintf("'%s' must be TRUE or FALSE", name), call. = FALSE)
  value
}

threads_arg <- function(threads) {
  if (is.null(threads)) return(0L)
  if (!is.numeric(threads) || length(threads) != 1L || !is.finite(threads) || threads < 1 ||
      threads != round(threads))
    stop("'threads' must be a whole number from 1 up, or NULL for every core", call. = FALSE)
  as.integer(min(threads, 1024))
}

check_radii <- function(r) {
  if (!is.numeric(r) || length(r) == 0L) stop("'r' must be a numeric vector of radii", call. = FALSE)
  if (!all(is.finite(r))) stop("'r' must hold finite radii", call. = FALSE)
  if (any(r < 0)) stop(sprintf("'r' holds a negative radius (%g)", r[r < 0][1L]), call. = FALSE)
  if (any(diff(r) <= 0)) stop("'r' must be increasing", call. = FALSE)
  as.double(r)
}
