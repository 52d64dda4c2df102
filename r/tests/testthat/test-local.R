test_that("the local parts sum to the pattern's MCI and Delta MCI, as a marked ppp spatstat takes", {
  lansing <- spatstat.data::lansing
  r <- c(0.05, 0.1)
  locals <- mci_local(lansing, r, threads = 2)
  expect_named(locals, format(r))
  profile <- mci_profile(lansing, r)
  for (s in seq_along(r)) {
    P <- locals[[s]]
    expect_true(spatstat.geom::is.ppp(P))
    expect_named(spatstat.geom::marks(P), c("species", "information", "mci_part", "delta_part"))
    # kalvor's profile is in single precision; the parts in double.
    expect_equal(sum(spatstat.geom::marks(P)$delta_part), profile$DeltaMCI[s], tolerance = 1e-6)
    expect_equal(sum(spatstat.geom::marks(P)$mci_part), profile$MCI[s], tolerance = 1e-6)
  }
  one <- mci_local(lansing, 0.05, mode = "full")
  expect_true(spatstat.geom::is.ppp(one))
  expect_lt(spatstat.geom::npoints(one), spatstat.geom::npoints(lansing))  # the centres only
  smooth <- spatstat.explore::Smooth(subset(one, select = delta_part), sigma = 0.05)
  expect_true(spatstat.geom::is.im(smooth))
  expect_silent(plot(subset(one, select = information), main = ""))
  expect_error(mci_local(lansing, 0.6), "as wide as the window")
})
