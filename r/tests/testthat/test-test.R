lansing <- spatstat.data::lansing
amacrine <- spatstat.data::amacrine

# A number as kalvor-test writes it: the shortest text of its single-precision
# value when it is one, of its double otherwise.
expect_written <- function(x, written, label) {
  single <- kalvor:::.single(x) == x
  expect_identical(x, ifelse(single, kalvor:::.single(written), written), label = label)
}

summary_value <- function(lines, key) sub(paste0("^", key, " +"), "", grep(paste0("^", key, " "), lines, value = TRUE))

test_that("mci_test repeats kalvor-test bit for bit", {
  cases <- utils::read.csv(fixture("ktest-cases.csv"), colClasses = "character")
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    X <- get(case$map)
    statistic <- case$statistic
    if (startsWith(statistic, "species:"))
      statistic <- levels(spatstat.geom::marks(X))[as.integer(sub("species:", "", statistic))]
    t <- mci_test(X, r = mci_radii(0.02, 0.2, 0.012), nsim = as.integer(case$nsim), null = case$null,
                  test = case$test, statistic = statistic, mode = case$mode, seed = case$seed, threads = 3)
    table <- utils::read.csv(fixture(sprintf("ktest-%s.csv", case$case)))
    # kalvor-test's table holds the envelope of every test; mci_test's the chosen one's.
    for (edge in c("low", "high")) table[[paste0("global_", edge)]] <- table[[paste0(case$test, "_", edge)]]
    table$exit <- table[[paste0(case$test, "_exit")]]
    mine <- as.data.frame(t)
    # The radii in the table are single-precision, as kalvor stores them.
    expect_identical(kalvor:::.single(mine$r), kalvor:::.single(table$radius), label = paste("case", case$case))
    for (column in setdiff(intersect(names(table), names(mine)), c("radius", "exit")))
      expect_written(mine[[column]], table[[column]], label = paste("case", case$case, column))
    expect_identical(mine$exit, as.integer(table$exit), label = paste("case", case$case, "exit"))
    # The printed p-values are kalvor-test's.
    summary <- readLines(fixture(sprintf("ktest-%s.txt", case$case)))
    printed <- utils::capture.output(print(t))
    p_line <- grep("^p-value = ", printed, value = TRUE)
    expect_identical(sub(" \\(.*", "", sub("^p-value = ", "", p_line)),
                     sub(" \\(.*", "", summary_value(summary, "p-value")), label = paste("case", case$case))
    other <- if (case$test == "erl") "^ *MAD \\(" else "ERL \\("
    expect_identical(sub(".*p-value = ", "", grep("^other test", printed, value = TRUE)),
                     sub(",.*", "", sub(".* to ", "", sub(".*: p = ", "", grep(other, summary, value = TRUE)))))
  }
})

test_that("mci_test is an htest that prints, plots and gives its table", {
  t <- mci_test(amacrine, r = mci_radii(0.02, 0.2, 0.012), nsim = 199, null = "labels", seed = 1, threads = 2)
  expect_s3_class(t, "htest")
  expect_named(as.data.frame(t), c("r", "observed", "central", "pointwise_low", "pointwise_high", "global_low",
                                   "global_high", "exit"))
  printed <- utils::capture.output(print(t))
  expect_identical(printed[2], "\tGlobal envelope test of Delta MCI: ERL (extreme rank length), two-sided")
  expect_match(printed, "^data:  amacrine: 294 points, 2 species; 16 radii from 0.02 to 0.2, sub mode$", all = FALSE)
  expect_match(printed, "^exits: above the global envelope at r = 0.02 0.032 0.044; below it at r = ", all = FALSE)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_no_error(plot(t))
  # The observed curve is mci_profile's.
  expect_identical(as.data.frame(t)$observed, mci_profile(amacrine, mci_radii(0.02, 0.2, 0.012), threads = 2)$DeltaMCI)
})

test_that("mci_curves holds the curves that mci_test tests, the same at any thread count", {
  r <- mci_radii(0.02, 0.2, 0.036)
  cs <- mci_curves(amacrine, r, nsim = 99, null = "torus", seed = 5, threads = 1)
  expect_named(cs, c("r", "obs", "sim_m"))
  expect_identical(dim(cs$sim_m), c(length(r), 99L))
  expect_identical(cs, mci_curves(amacrine, r, nsim = 99, null = "torus", seed = 5, threads = 4))
  expect_false(identical(cs$sim_m, mci_curves(amacrine, r, nsim = 99, null = "torus", seed = 6, threads = 2)$sim_m))
  # The first curves do not depend on how many follow; a few are enough.
  expect_identical(mci_curves(amacrine, r, nsim = 5, null = "torus", seed = 5, threads = 2)$sim_m, cs$sim_m[, 1:5])

  # Recomputed from the curves: the pointwise band (k = floor(0.05 * 100 / 2)
  # = 2nd smallest and largest) and the MAD p-value.
  t <- as.data.frame(mci_test(amacrine, r, nsim = 99, null = "torus", test = "mad", seed = 5, threads = 2))
  expect_identical(t$observed, cs$obs)
  expect_identical(t$pointwise_low, apply(cs$sim_m, 1, function(v) sort(v)[2]))
  expect_identical(t$pointwise_high, apply(cs$sim_m, 1, function(v) sort(v, decreasing = TRUE)[2]))
  all_curves <- cbind(cs$obs, cs$sim_m)
  central <- rowMeans(all_curves)  # the mean of all curves, the observed one included
  deviation <- apply(abs(all_curves - central), 2, max)
  p <- mci_test(amacrine, r, nsim = 99, null = "torus", test = "mad", seed = 5, threads = 2)$p.value
  expect_equal(p, mean(deviation >= deviation[1]))
})

test_that("bad test settings are R errors that name the problem", {
  r <- c(0.05, 0.1)
  one <- spatstat.geom::subset.ppp(amacrine, marks == "on")
  cases <- list(
    list(quote(mci_test(one, r, nsim = 99, null = "labels")), "labels null model needs at least two species"),
    list(quote(mci_test(one, r, nsim = 99, null = "torus")), "torus null model needs at least two species"),
    list(quote(mci_test(amacrine, r, nsim = 19)), "19 simulations are too few at level 0.05: the envelopes need at least 39"),
    list(quote(mci_test(amacrine, r, nsim = 2.5)), "'nsim' must be a whole number"),
    list(quote(mci_test(amacrine, r, nsim = 99, alpha = 1.5)), "'alpha' must be a number between 0 and 1"),
    list(quote(mci_test(amacrine, r, nsim = 99, seed = -1)), "'seed' must be a whole number"),
    list(quote(mci_test(amacrine, r, nsim = 99, seed = "18446744073709551616")), "the seed must be a whole number from 0 to"),
    list(quote(mci_test(amacrine, r, nsim = 99, statistic = "oak")), "a species of X \\(off, on\\), not \"oak\""),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "shift")), "should be one of"),
    list(quote(mci_test(spatstat.geom::unmark(amacrine), r, nsim = 99)), "no marks"),
    list(quote(mci_curves(amacrine, c(0.1, 0.6), nsim = 9)), "the plots are as wide as the window")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
})

test_that("Ctrl-C stops a long test and leaves the session working", {
  skip_on_os("windows")
  # A child process sends the interrupt signal to this R process after a
  # second, in the middle of a test that would take many minutes.
  parent <- Sys.getpid()
  child <- parallel::mcparallel({
    Sys.sleep(1)
    tools::pskill(parent, tools::SIGINT)
  })
  started <- proc.time()[["elapsed"]]
  outcome <- tryCatch(mci_test(lansing, mci_radii(0.02, 0.2, 0.012), nsim = 999999, threads = 2),
                      interrupt = function(e) "interrupted")
  parallel::mccollect(child)
  expect_identical(outcome, "interrupted")
  expect_lt(proc.time()[["elapsed"]] - started, 60)
  expect_s3_class(mci_test(amacrine, c(0.05, 0.1), nsim = 39, threads = 2), "mci_test")
})
