# Polygon windows with holes and maps beyond kalvor's limits go through the
# large-map library, as kalvor-test takes them from a table.

polygon_pattern <- function() {
  points <- utils::read.csv(fixture("polygon-points.csv"))
  lines <- readLines(fixture("polygon-window.txt"))
  rings <- lapply(split(lines, cumsum(lines %in% c("outer", "hole"))), function(r) {
    xy <- do.call(rbind, lapply(strsplit(r[-1L], " "), as.numeric))
    list(x = xy[, 1], y = xy[, 2])
  })
  spatstat.geom::ppp(points$x, points$y, window = spatstat.geom::owin(poly = unname(rings)),
                     marks = factor(points$species))
}

# The number of plots at each radius, independently of the package: the
# points whose distance to the window's boundary (spatstat's) is r or more.
plots_by_spatstat <- function(X, r) vapply(r, function(radius) sum(spatstat.geom::bdist.points(X) >= radius), 0L)

test_that("a polygon window with a hole gives kalvor-test's curve for the same window file", {
  X <- polygon_pattern()
  expect_identical(spatstat.geom::Window(X)$type, "polygonal")
  r <- mci_radii(0.2, 1.4, 0.3)
  p <- mci_profile(X, r, threads = 2)
  cases <- utils::read.csv(fixture("ktest-cases.csv"), colClasses = "character")
  case <- cases$case[cases$map == "polygon-points.csv" & !grepl("--null", cases$options)]
  table <- utils::read.csv(fixture(sprintf("ktest-%s.csv", case)))
  # Double precision on this path: the curve kalvor-test writes, exactly.
  expect_identical(p$DeltaMCI, table$observed)
  expect_identical(attr(p, "stages")$plots, plots_by_spatstat(X, r))
  expect_identical(names(attr(p, "contributions")), c("r", "ash", "birch", "cedar"))
  # The same pattern as a data frame with its window.
  frame <- data.frame(x = X$x, y = X$y, species = spatstat.geom::marks(X))
  expect_identical(columns(mci_profile(frame, r, window = spatstat.geom::Window(X), threads = 1)), columns(p))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_no_error(plot(p))

  expect_error(mci_test(X, r, nsim = 39, null = "torus"), "torus null model needs a rectangular window")
  gt <- mci_test(X, r, nsim = 39, null = "labels", threads = 2)
  expect_identical(as.data.frame(gt)$observed, p$DeltaMCI)
})

test_that("every hole goes with the outer ring around it, on windows of several polygons", {
  square <- function(x0, y0, side, clockwise = FALSE) {
    x <- x0 + c(0, side, side, 0)
    y <- y0 + c(0, 0, side, side)
    if (clockwise) list(x = rev(x), y = rev(y)) else list(x = x, y = y)
  }
  # Two squares with a hole each (the second square's hole listed first),
  # and an island inside the first hole.
  window <- spatstat.geom::owin(poly = list(square(6.5, 0.5, 3, TRUE), square(0, 0, 5), square(5.5, -0.5, 5),
                                            square(1, 1, 3, TRUE), square(2, 2, 1)))
  expect_identical(length(window$bdry), 5L)
  set.seed(3)
  x <- round(runif(3000, -0.5, 10.5), 3)
  y <- round(runif(3000, -0.5, 5), 3)
  keep <- spatstat.geom::inside.owin(x, y, window)
  X <- spatstat.geom::ppp(x[keep], y[keep], window = window, marks = factor(sample(c("a", "b"), sum(keep), TRUE)))
  r <- c(0.1, 0.2, 0.3)
  p <- mci_profile(X, r, threads = 2)
  expect_identical(attr(p, "stages")$plots, plots_by_spatstat(X, r))
})

test_that("a window changed by hand with a missing or infinite vertex, in a hole or an outer ring, is refused", {
  square <- function(x0, y0, side, clockwise = FALSE) {
    x <- x0 + c(0, side, side, 0)
    y <- y0 + c(0, 0, side, side)
    if (clockwise) list(x = rev(x), y = rev(y)) else list(x = x, y = y)
  }
  X <- spatstat.geom::ppp(c(0.5, 4.5, 2, 4), c(0.5, 4.5, 4, 2),
                          window = spatstat.geom::owin(poly = list(square(0, 0, 5), square(1, 1, 2, TRUE))),
                          marks = factor(c("a", "b", "a", "b")))
  cases <- list(list(ring = 2L, vertex = 3L, value = NA), list(ring = 2L, vertex = 1L, value = Inf),
                list(ring = 1L, vertex = 2L, value = NaN), list(ring = 1L, vertex = 4L, value = -Inf))
  for (case in cases) {
    Y <- X
    Y$window$bdry[[case$ring]]$y[case$vertex] <- case$value
    expect_error(mci_profile(Y, c(0.1, 0.2), threads = 1),
                 sprintf("vertex %d of ring %d of its boundary is missing or infinite", case$vertex, case$ring),
                 fixed = TRUE)
  }
})

test_that("a map beyond kalvor's limits runs, with its species by name", {
  points <- utils::read.csv(fixture("large-points.csv"))
  points$species <- factor(points$species)
  expect_gt(nrow(points), 14999L)
  expect_gt(nlevels(points$species), 100L)
  r <- mci_radii(1, 5, 1)
  p <- mci_profile(points, r, window = c(0, 100, 0, 60), threads = 2)
  expect_identical(names(attr(p, "contributions"))[1:3], c("r", "sp001", "sp002"))
  expect_identical(attr(p, "stages")$plots,
                   vapply(r, function(radius) sum(points$x - radius >= 0 & points$x + radius <= 100 &
                                                    points$y - radius >= 0 & points$y + radius <= 60), 0L))
  gt <- mci_test(points, r, nsim = 39, null = "labels", null_species = c("sp001", "sp110"), statistic = "sp110",
                 window = c(0, 100, 0, 60), threads = 2)
  expect_match(utils::capture.output(print(gt)), "^null model: labels:sp001,sp110 \\(the labels of sp001 and sp110",
               all = FALSE)
  expect_identical(as.data.frame(gt)$observed, attr(p, "contributions")$sp110)
  expect_identical(unique(as.data.frame(gt)$statistic), "species:sp110")
})
