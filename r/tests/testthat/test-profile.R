lansing <- spatstat.data::lansing

test_that("mci_profile gives kalvor's values on lansing in every mode", {
  for (mode in c("sub", "full", "full-self")) {
    p <- mci_profile(lansing, r = lansing_radii(), mode = mode, threads = 2)
    graph <- read_graph(fixture(sprintf("lansing-graph-%s.dat", mode)))
    g <- graph$summary
    expect_equal(nrow(g), 16)
    expect_printed(p$r, g$radius, 2)
    stages <- attr(p, "stages")
    expect_identical(stages$plots, as.integer(g$plots))
    expect_printed(stages$var, g$var, 4)
    expect_printed(p$MCI, g$MCI, 4)
    expect_printed(p$ExpMCI, g$ExpMCI, 4)
    expect_printed(p$DeltaMCI, g$DeltaMCI, 4)
    contributions <- as.matrix(as.data.frame(attr(p, "contributions"))[, -1])
    expect_equal(dim(contributions), dim(graph$contributions))
    expect_printed(contributions, graph$contributions, 2)

    # kalvor-test writes the observed curve in its shortest exact form.
    for (statistic in c("delta", "mci")) {
      table <- utils::read.csv(fixture(sprintf("lansing-observed-%s-%s.csv", mode, statistic)))
      column <- if (statistic == "delta") p$DeltaMCI else p$MCI
      expect_identical(column, kalvor:::.single(table$observed), label = paste(mode, statistic))
    }
  }
})

test_that("mci_profile returns an fv that spatstat draws", {
  p <- mci_profile(lansing, r = lansing_radii(), threads = 2)
  expect_s3_class(p, "fv")
  expect_named(as.data.frame(p), c("r", "MCI", "ExpMCI", "DeltaMCI"))
  expect_identical(gsub(" ", "", spatstat.explore::formula.fv(p)), "DeltaMCI~r")
  contributions <- attr(p, "contributions")
  expect_s3_class(contributions, "fv")
  expect_named(as.data.frame(contributions), c("r", levels(spatstat.geom::marks(lansing))))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_no_error(plot(p))
  expect_no_error(plot(p, cbind(MCI, ExpMCI) ~ r))
  expect_no_error(plot(contributions))
})

test_that("a data frame with a window, any thread count and unused levels give the same values", {
  r <- c(0.03, 0.06, 0.09)
  reference <- mci_profile(lansing, r = r, threads = 1)
  cells <- data.frame(x = lansing$x, y = lansing$y, species = as.character(spatstat.geom::marks(lansing)))
  from_frame <- mci_profile(cells, r = r, window = c(0, 1, 0, 1), threads = 3)
  expect_identical(columns(from_frame), columns(reference))
  expect_identical(columns(attr(from_frame, "contributions")), columns(attr(reference, "contributions")))

  two <- spatstat.geom::subset.ppp(lansing, marks %in% c("hickory", "maple"))
  expect_identical(nlevels(spatstat.geom::marks(two)), 6L)
  relevelled <- two
  spatstat.geom::marks(relevelled) <- droplevels(spatstat.geom::marks(two))
  p <- mci_profile(two, r = r, threads = 2)
  expect_identical(columns(p), columns(mci_profile(relevelled, r = r, threads = 2)))
  expect_named(columns(attr(p, "contributions")), c("r", "hickory", "maple"))
})

test_that("a radius without any plot of nonzero probability is NA with a warning", {
  # Every point lies 0.05 from the border: at r = 0.1 no circle fits.
  cells <- data.frame(x = c(0.05, 0.95, 0.05, 0.95), y = c(0.05, 0.05, 0.95, 0.95), species = c("a", "b", "a", "b"))
  expect_warning(p <- mci_profile(cells, r = c(0.05, 0.1), window = c(0, 1, 0, 1), threads = 1),
                 "nonzero probability at r = 0.1")
  expect_false(is.na(p$DeltaMCI[1]))
  expect_true(is.na(p$DeltaMCI[2]))
  expect_identical(attr(p, "stages")$plots, c(4L, 0L))
})

test_that("bad input is an R error that names the problem", {
  square <- c(0, 1, 0, 1)
  cells <- data.frame(x = c(0.2, 0.4, 0.6), y = c(0.3, 0.5, 0.7), species = c("a", "b", "a"))
  polygon <- spatstat.geom::owin(poly = list(x = c(0, 1, 0), y = c(0, 0, 1)))
  square_owin <- spatstat.geom::owin(c(0, 1), c(0, 1))
  # A hole that reaches out of its outer ring (spatstat checks nothing here).
  crossing <- spatstat.geom::owin(poly = list(list(x = c(0, 2, 2, 0), y = c(0, 0, 2, 2)),
                                              list(x = c(1, 1, 1.5, 1.5), y = c(1, 3, 3, 1))), check = FALSE)
  cases <- list(
    list(quote(mci_profile(spatstat.geom::unmark(lansing), 0.05)), "no marks"),
    list(quote(mci_profile(spatstat.geom::`marks<-`(lansing, value = lansing$x), 0.05)), "not a factor"),
    list(quote(mci_profile(1:3, 0.05)), "must be a ppp"),
    list(quote(mci_profile(cells, 0.05)), "needs a 'window'"),
    list(quote(mci_profile(cells[, 1:2], 0.05, window = square)), "lacks the column\\(s\\) species"),
    list(quote(mci_profile(transform(cells, x = c(0.2, 1.5, 0.6)), 0.05, window = square)),
         "1 point\\(s\\) lie outside the window \\(the first: point 2 at \\(1.5, 0.5\\)\\)"),
    list(quote(mci_profile(transform(cells, y = c(0.3, NA, 0.7)), 0.05, window = square)), "missing or infinite"),
    list(quote(mci_profile(transform(cells, species = c("a", NA, "b")), 0.05, window = square)), "no species"),
    list(quote(mci_profile(cells, 0.05, window = c(0, 0, 0, 1))), "xmin < xmax"),
    list(quote(mci_profile(cells, 0.05, window = "square")), "must be an owin"),
    list(quote(mci_profile(transform(cells, x = as.character(x)), 0.05, window = square)), "must be numeric"),
    # Moved to its corner, a window narrower than single precision holds at 0.2 keeps its width.
    list(quote(mci_profile(data.frame(x = 0.2, y = 0.5, species = "a"), 0.05, window = c(0.2, 0.2 + 1e-12, 0, 1))),
         "at r = 0.05 the plots are as wide as the window or wider \\(1[0-9.]*e-12 x 1\\)"),
    list(quote(mci_profile(transform(cells, x = c(0.2, 1e-45, 0.6)), 0.05, window = square)),
         "x: \"1e-45\" is outside the range of single precision"),
    list(quote(mci_profile(cells, 0.05, window = c(0, 1e39, 0, 1))), "window: \"1e\\+39\" is outside the range of single precision"),
    list(quote(mci_profile(lansing, 0.05, window = square)), "for a data frame only"),
    list(quote(mci_profile(cells, 0.05, window = polygon)),
         "1 point\\(s\\) lie outside the window \\(the first: point 3 at \\(0.6, 0.7\\)\\): a pattern beyond kalvor's limits or in a polygon window takes only points inside it"),
    list(quote(mci_profile(cells, 0.05, window = polygon, allow_outside = TRUE)), "takes only points inside it"),
    list(quote(mci_profile(cells[1:2, ], 0.5, window = polygon)), "at r = 0.5 the plots are as wide as the window"),
    list(quote(mci_profile(cells[1:2, ], c(0, 0.05), window = polygon)), "r = 0: a pattern beyond kalvor's limits or in a polygon window needs positive radii"),
    list(quote(mci_profile(cells, 0.05, window = spatstat.geom::as.mask(square_owin))), "is a mask: make it polygonal"),
    list(quote(mci_profile(cells, 0.05, window = crossing)),
         "the window cannot be used: polygon 1's outer ring and polygon 1's hole 1 cross or touch"),
    list(quote(mci_profile(lansing, c(0.05, -0.01))), "negative radius \\(-0.01\\)"),
    list(quote(mci_profile(lansing, c(0.05, 0.04))), "must be increasing"),
    list(quote(mci_profile(lansing, numeric())), "numeric vector of radii"),
    list(quote(mci_profile(lansing, c(0.1, Inf))), "finite radii"),
    list(quote(mci_profile(lansing, c(0.1, 0.5))), "at r = 0.5 the plots are as wide as the window"),
    list(quote(mci_profile(lansing, 0.1, mode = "half")), "should be one of"),
    list(quote(mci_profile(lansing, 0.1, threads = 0)), "'threads' must be a whole number"),
    list(quote(mci_profile(lansing, 0.1, allow_outside = NA)), "'allow_outside' must be TRUE or FALSE"),
    list(quote(mci_radii(0.3, 0.2, 0.01)), "no stage: R \\(0.3\\) is above SM \\(0.2\\)"),
    list(quote(mci_radii(-0.1, 0.2, 0.01)), "'R' is negative"),
    list(quote(mci_radii(0.1, NA, 0.01)), "'SM' must be one finite number"),
    list(quote(mci_radii(1, 301, 1)), "more than 300 stages")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
})

test_that("mci_radii forms kalvor's stages by repeated addition in single precision", {
  expect_length(lansing_radii(), 16)
  # 0.1 in single precision, added ten times to 1 in double, ends above 2.
  expected <- 1 + cumsum(c(0, rep(kalvor:::.single(0.1), 9)))
  expect_identical(mci_radii(1, 2, 0.1), expected)
  expect_identical(mci_radii(0.05, 0, 0), 0.05)
  expect_identical(mci_radii(0.05, 0, -1), 0.05)
  expect_identical(mci_radii(0.5, 0.5, 0.1), 0.5)  # a stage at SM runs
  expect_length(mci_radii(1, 300, 1), 300)
})

test_that("points outside the window take part as neighbours only, with allow_outside", {
  # Three plants outside the unit square; kalvor-test's labels test keeps them.
  points <- utils::read.csv(fixture("outside-points.csv"))
  points$species <- factor(points$species)
  r <- mci_radii(0.02, 0.2, 0.012)
  expect_error(mci_profile(points, r, window = c(0, 1, 0, 1)),
               "3 point\\(s\\) lie outside the window \\(the first: point 61 at \\(1.05, 0.5\\)\\); allow_outside = TRUE")
  p <- mci_profile(points, r, window = c(0, 1, 0, 1), allow_outside = TRUE, threads = 2)
  cases <- utils::read.csv(fixture("ktest-cases.csv"), colClasses = "character")
  labels <- cases$case[cases$map == "outside" & startsWith(cases$options, "--null labels ")]
  expect_identical(p$DeltaMCI, utils::read.csv(fixture(sprintf("ktest-%s.csv", labels)))$observed)
  # On the edge is inside.
  edge <- transform(points[1:60, ], x = replace(x, 1, 1))
  expect_identical(attr(mci_profile(edge, r, window = c(0, 1, 0, 1), threads = 2), "stages")$plots[1] > 0, TRUE)
})
