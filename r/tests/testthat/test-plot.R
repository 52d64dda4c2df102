# R's own graphics arguments reach the plots, labels follow what is drawn,
# and results fit the packages the field uses.

amacrine <- spatstat.data::amacrine
lansing <- spatstat.data::lansing

plot_to_file <- function(expr) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit({
    grDevices::dev.off()
    unlink(file)
  })
  force(expr)
}

test_that("plot of a test takes ylim, labels, colours and legend = FALSE", {
  gt <- mci_test(amacrine, lansing_radii(), nsim = 39, null = "labels", seed = 1, threads = 2)
  for (args in list(list(ylim = c(-0.3, 0.3)), list(legend = FALSE), list(xlab = "radius", main = "cells"),
                    list(col = "blue", lwd = 3), list(test = "mad", ylim = c(-1, 1), legend = FALSE))) {
    expect_no_error(plot_to_file(do.call(plot, c(list(gt), args))))
  }
  # The x axis names the pattern's unit.
  expect_identical(kalvor:::radius_label(gt$unitname), "r (one unit = 662 microns)")
  expect_identical(kalvor:::radius_label(spatstat.geom::unitname(spatstat.geom::owin())), "r")
  # A numeric statistic, and the settings under names that do not match it.
  expect_type(gt$statistic, "integer")
  expect_equal(unname(gt$statistic), gt$extreme_count)
})

test_that("a profile's plot is labelled after its formula and keeps the species' names", {
  X <- amacrine
  spatstat.geom::marks(X) <- factor(ifelse(spatstat.geom::marks(X) == "on", "Csíkos kecskerágó", "fehér nyár"))
  p <- mci_profile(X, lansing_radii(), threads = 2)
  expect_s3_class(p, "fv")
  expect_identical(kalvor:::formula_label(p, NULL), "Delta MCI (nats)")
  expect_identical(kalvor:::formula_label(p, cbind(MCI, ExpMCI) ~ r), "MCI, Exp(MCI) (nats)")
  expect_no_error(plot_to_file(plot(p, cbind(MCI, ExpMCI) ~ r, ylim = c(0, 2), main = "amacrine")))
  contributions <- attr(p, "contributions")
  expect_identical(attr(contributions, "species"), c("Csíkos kecskerágó", "fehér nyár"))
  expect_no_error(plot_to_file(plot(contributions, legend = FALSE, col = "red")))
  expect_identical(sort(kalvor:::contribution_styles(contributions, 8)$labels),
                   sort(c("Csíkos kecskerágó", "fehér nyár")))
  one <- kalvor:::contribution_styles(contributions, 1)
  expect_length(one$labels, 2L)
  expect_identical(one$labels[2L], "1 other species")
  expect_identical(sort(one$col), sort(c(kalvor:::safe_colours[1L], "grey70")))
})

test_that("the default radii, and spatstat's envelope() over mci_profile", {
  p <- mci_profile(amacrine, threads = 2)
  side <- min(diff(spatstat.geom::Window(amacrine)$xrange), diff(spatstat.geom::Window(amacrine)$yrange))
  expect_equal(p$r, seq(side / 80, side / 4, length.out = 20))
  e <- spatstat.explore::envelope(amacrine, mci_profile, nsim = 5, threads = 1, verbose = FALSE)
  expect_s3_class(e, "envelope")
  expect_equal(e$obs, p$DeltaMCI)
})

test_that("mci_curves gives a curve set and a long data frame", {
  cs <- mci_curves(amacrine, lansing_radii(), nsim = 9, null = "torus", threads = 2)
  expect_s3_class(cs, "curve_set")
  expect_false(cs$is_residual)
  d <- as.data.frame(cs)
  expect_identical(names(d), c("r", "curve", "value"))
  expect_equal(nrow(d), length(cs$r) * 10L)
  expect_equal(d$value[d$curve == "obs"], cs$obs)
  expect_equal(d$value[d$curve == "sim_9"], cs$sim_m[, 9])
  sets <- mci_curves(lansing, mci_radii(0.02, 0.2, 0.036), nsim = 9, null = "torus", statistic = "combined",
                     threads = 2)
  expect_true(all(vapply(sets, inherits, TRUE, "curve_set")))
})

test_that("mci_methods gives the command line's paragraph, and citation() is whole", {
  gt <- mci_test(amacrine, lansing_radii(), nsim = 99, null = "labels", test = "rank", seed = 7, threads = 2)
  text <- unclass(mci_methods(gt))
  for (said in c("294 plants of 2 species", "(amacrine) with the R package kalvor", "extreme rank test",
                 "N = 99 maps simulated under the labels null model", "seed 7 and level 0.05", "in nats"))
    expect_true(grepl(said, text, fixed = TRUE), label = said)
  expect_output(print(mci_methods(gt)), "We analysed")
  expect_error(mci_methods(list()), "mci_test")
  cite <- expect_no_warning(utils::citation("kalvor"))
  expect_match(format(cite, style = "text"), "TESS-LAB suite developers \\(2027\\)")
})
