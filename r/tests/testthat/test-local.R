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

test_that("mci_test's local terms carry kalvor-test's null envelope, NA where the null model moves the point", {
  want <- utils::read.csv(fixture("lansing-local.csv"))
  lansing <- spatstat.data::lansing
  r <- mci_radii(0.02, 0.1, 0.02)
  got <- mci_test(lansing, r, nsim = 39, null = "labels", seed = 3, threads = 2, local_r = 0.05)$local
  marks <- spatstat.geom::marks(got)
  expect_named(marks, c("species", "information", "mci_part", "delta_part", "null_low", "null_high"))
  for (column in c("information", "null_low", "null_high"))
    expect_identical(marks[[column]], want[[column]], label = column)
  expect_true(all(marks$null_low <= marks$null_high))
  moved <- spatstat.geom::marks(mci_test(lansing, r, nsim = 39, null = "csr", seed = 3, threads = 2,
                                         local_r = 0.05)$local)
  expect_true(all(is.na(moved$null_low)) && all(is.na(moved$null_high)))
})
