lansing <- spatstat.data::lansing
amacrine <- spatstat.data::amacrine

# The pattern of a kalvor-test case: spatstat's data, a small map of the
# fixtures (as a data frame in the unit square), or a table with the window
# that kalvor-test's options give it (--window, or --window-file holding
# outer and hole rings one vertex a line).
case_pattern <- function(map, options) {
  if (map %in% c("amacrine", "lansing")) return(list(X = get(map), window = NULL))
  words <- strsplit(options, " ")[[1L]]
  option <- function(name) words[match(name, words) + 1L]
  if (!grepl("\\.csv$", map)) map <- sprintf("%s-points.csv", map)
  points <- if ("--decimal-comma" %in% words) utils::read.csv2(fixture(map)) else utils::read.csv(fixture(map))
  points$species <- factor(points$species)
  window <- c(0, 1, 0, 1)
  if ("--window" %in% words) window <- as.numeric(strsplit(option("--window"), ",")[[1L]])
  if ("--window-file" %in% words) {
    lines <- readLines(fixture(option("--window-file")))
    ring <- cumsum(lines %in% c("outer", "hole"))
    rings <- lapply(split(lines, ring), function(r) {
      xy <- do.call(rbind, lapply(strsplit(r[-1L], " "), as.numeric))
      list(x = xy[, 1], y = xy[, 2])
    })
    window <- spatstat.geom::owin(poly = unname(rings))
  }
  list(X = points, window = window)
}

species_levels <- function(pattern) {
  if (spatstat.geom::is.ppp(pattern$X)) levels(spatstat.geom::marks(pattern$X)) else levels(pattern$X$species)
}

# kalvor-test's options as the arguments of mci_test (species numbers as
# the names of the pattern's species).
case_arguments <- function(options, levels) {
  words <- strsplit(options, " ")[[1L]]
  value <- function(name, n = 1L) {
    at <- match(name, words)
    if (is.na(at)) NULL else words[at + seq_len(n)]
  }
  null_text <- value("--null") %||% "csr"
  kernel <- regmatches(null_text, regexpr("hpp:.*$", null_text))
  sigma <- if (length(kernel)) sub("hpp:", "", kernel)
  if (!is.null(sigma) && sigma != "auto") sigma <- as.numeric(sigma)
  focal <- if (startsWith(null_text, "focal:")) sub(",thomas$", "", sub(",hpp:.*", "", sub("focal:", "", null_text)))
  if (!is.null(focal) && grepl("^[0-9]+$", focal)) focal <- levels[as.integer(focal)]
  # thomas,hpp:SIGMA and focal:K,thomas are null = "thomas" with sigma or focal.
  thomas <- startsWith(null_text, "thomas") || endsWith(null_text, ",thomas")
  null <- if (thomas) "thomas" else if (length(kernel) || !is.null(focal)) sub(":.*", "", null_text) else
    strsplit(null_text, ":")[[1L]]
  statistic <- value("--statistic") %||% "delta"
  if (grepl("^species:[0-9]+$", statistic)) statistic <- levels[as.integer(sub("species:", "", statistic))]
  if (startsWith(statistic, "species:")) statistic <- sub("species:", "", statistic)
  test_radii <- value("--test-radii", 2L)
  args <- list(r = mci_radii(as.numeric(value("--radius")), as.numeric(value("--max")), as.numeric(value("--step"))),
       nsim = as.integer(value("--nsim")), null = null[1L],
       null_species = if (length(null) > 1L) levels[as.integer(strsplit(null[2L], ",")[[1L]])],
       sigma = sigma, focal = focal,
       test = value("--test") %||% "erl", alternative = value("--alternative") %||% "two.sided",
       statistic = statistic, mode = value("--mode") %||% "sub",
       test_radii = if (!is.null(test_radii)) as.numeric(test_radii),
       undefined = value("--undefined") %||% "drop", allow_outside = "--allow-outside" %in% words,
       seed = value("--seed") %||% "1")
  if (!is.null(value("--combined"))) args$combined <- value("--combined")
  if (!is.null(value("--composite"))) args$composite <- as.integer(value("--composite"))
  if (!is.null(value("--fit-range"))) args$fit_range <- as.numeric(value("--fit-range"))
  if (!is.null(value("--fit-exponents"))) args$fit_exponents <- as.numeric(value("--fit-exponents", 2L))
  args
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The value after option `name` in a case's options, or nothing.
value_of <- function(options, name) {
  words <- strsplit(options, " ")[[1L]]
  at <- match(name, words)
  if (is.na(at)) character() else words[at + 1L]
}

# The species of kalvor-test's files by name: a map file numbers them
# ("species:2"), a table names them already.
named_statistic <- function(statistic, levels) {
  species <- grepl("^species:[0-9]+$", statistic)
  statistic[species] <- paste0("species:", levels[as.integer(sub("species:", "", statistic[species]))])
  statistic
}

summary_value <- function(lines, key) sub(paste0("^", key, " +"), "", grep(paste0("^", key, " "), lines, value = TRUE))

# kalvor-test's --curves file as curve sets, one per statistic.
read_curves <- function(path, levels) {
  d <- utils::read.csv(path)
  d$statistic <- named_statistic(d$statistic, levels)
  lapply(split(d, factor(d$statistic, unique(d$statistic))), function(part) {
    sim_m <- unname(as.matrix(part[grep("^sim_", names(part))]))
    storage.mode(sim_m) <- "double"
    list(obs = as.double(part$observed), sim_m = sim_m, in_test = part$in_test == 1L)
  })
}

# The curve sets (one, or a list for a combined statistic) hold the curves
# of kalvor-test's --curves file; `in_test` as well when the test ran.
expect_curves <- function(sets, path, levels, label, in_test = TRUE) {
  expected <- read_curves(path, levels)
  if (length(expected) == 1L) sets <- list(sets) else expect_identical(names(sets), names(expected), label = label)
  for (k in seq_along(expected)) {
    expect_identical(sets[[k]]$obs, expected[[k]]$obs, label = paste(label, "obs"))
    expect_identical(unname(sets[[k]]$sim_m), expected[[k]]$sim_m, label = paste(label, "sim_m"))
    if (in_test) expect_identical(attr(sets[[k]], "in_test"), expected[[k]]$in_test, label = paste(label, "in_test"))
  }
}

test_that("mci_test and mci_curves repeat kalvor-test bit for bit, and refuse what it refuses", {
  cases <- utils::read.csv(fixture("ktest-cases.csv"), colClasses = "character")
  expect_gte(nrow(cases), 24L)
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    label <- sprintf("case %s (%s %s)", case$case, case$map, case$options)
    pattern <- case_pattern(case$map, case$options)
    levels <- species_levels(pattern)
    args <- c(list(X = pattern$X, window = pattern$window, threads = 3), case_arguments(case$options, levels))
    errors <- readLines(fixture(sprintf("ktest-%s.err", case$case)))
    summary <- readLines(fixture(sprintf("ktest-%s.txt", case$case)))
    curves_args <- args[setdiff(names(args), c("test", "alternative", "combined", "composite"))]

    if (case$status == "3") {
      expect_error(do.call(mci_test, args), class = "kalvor_no_information", label = label)
      expect_match(summary, "^Verdict +no information", all = FALSE, label = label)
      next
    }
    if (case$status == "1") {
      stopped <- any(grepl("stopped \\(--undefined stop\\)", errors))
      if (!stopped) {
        # The program's reason, as the package words it.
        reason <- if (any(grepl("outside the rectangle", errors))) "outside the window" else
          if (any(grepl("needs a rectangular window", errors))) "torus null model needs a rectangular window" else "at least two species"
        expect_error(do.call(mci_test, args), reason, label = label)
        next
      }
      e <- tryCatch(do.call(mci_test, args), kalvor_undefined = function(e) e)
      expect_s3_class(e, "kalvor_undefined")
      expect_identical(e$simulation, as.integer(sub(".*simulated map ([0-9]+) .*", "\\1", errors[1L])), label = label)
      expect_curves(e$curves, fixture(sprintf("ktest-%s-curves.csv", case$case)), levels, label, in_test = FALSE)
      next
    }

    # The only warning: plants outside the window, with allow_outside.
    outside_warned <- function(expr) withCallingHandlers(expr, warning = function(w) {
      expect_match(conditionMessage(w), "lie outside the window", label = label)
      expect_true(args$allow_outside, label = label)
      invokeRestart("muffleWarning")
    })
    got <- outside_warned(do.call(mci_test, args))
    # The species in the order kalvor-test lists them (a short list in full).
    listed <- sub("^numbered in the order of their names: ", "", summary_value(summary, "Species"))
    if (!grepl("^numbered|; \\.\\.\\.; ", listed))
      expect_identical(got$species_order, sub("^[0-9]+ ", "", strsplit(listed, "; ")[[1L]]), label = label)
    table <- utils::read.csv(fixture(sprintf("ktest-%s.csv", case$case)))
    table$statistic <- named_statistic(table$statistic, levels)
    # A p column whose values are all whole (p = 1) reads as integers.
    for (column in grep("_p(_corrected)?$", names(table), value = TRUE)) table[[column]] <- as.double(table[[column]])
    mine <- as.data.frame(got)
    expect_identical(names(mine), names(table), label = label)
    # The radii of the files are single-precision, as kalvor stores them.
    expect_identical(kalvor:::.single(mine$radius), kalvor:::.single(table$radius), label = label)
    for (column in setdiff(names(table), "radius"))
      expect_identical(mine[[column]], table[[column]], label = paste(label, column))

    # The printed p-values and standard errors are kalvor-test's.
    printed <- utils::capture.output(print(got))
    line <- function(key) sub(paste0("^", key, " = "), "", grep(paste0("^", key, " = "), printed, value = TRUE))
    expect_identical(sub(" .*", "", line("p-value")), sub(" .*", "", summary_value(summary, "p-value")), label = label)
    expect_identical(line("MC error"), summary_value(summary, "MC error"), label = label)
    expect_identical(sub("^verdict: (.*) at level.*", "\\1", grep("^verdict: ", printed, value = TRUE)),
                     sub(" at level.*", "", summary_value(summary, "Verdict")), label = label)
    parts <- summary_value(summary, "Parts")
    expect_equal(unname(got$part.p.values),
                 if (length(parts)) as.numeric(sub(".* ", "", strsplit(parts, ", ")[[1L]])) else NULL,
                 tolerance = 5e-4, label = label)
    others <- sub("^(Other tests)? +", "", summary[seq(grep("^Other tests", summary), length.out = 5L)])
    for (k in which(got$tests$test != got$test)) {
      title <- got$tests$title[k]
      expected <- sub(".*: p = ", "", others[startsWith(others, paste0(title, ":"))])
      mine_other <- paste0(kalvor:::p_range_text(got$tests$p_low[k], got$tests$p[k]), ", ",
                           kalvor:::short_error_text(got$tests$standard_error[k], got$tests$floor_bound[k]))
      expect_identical(mine_other, expected, label = paste(label, title))
    }
    expect_identical(sub(".*level ([^)]+)\\).*", "\\1", grep("^pointwise", printed, value = TRUE)),
                     sub(".*level ([^)]+)\\).*", "\\1", summary_value(summary, "Pointwise")), label = label)
    undefined <- summary_value(summary, "Undefined")
    expect_identical(got$undefined_simulations, if (length(undefined)) as.integer(sub(" .*", "", undefined)) else 0L,
                     label = label)
    outside <- summary_value(summary, "Outside")
    expect_identical(got$outside, if (length(outside)) as.integer(sub(" .*", "", outside)) else 0L, label = label)

    # The fits are those of --fits, the corrected p that of the summary.
    fits <- value_of(case$options, "--fits")
    if (length(fits)) {
      expected <- utils::read.delim(fixture(fits), stringsAsFactors = FALSE)
      # A column of NA alone (no species fitted) reads as logical.
      for (column in c("kappa", "sigma", "mu", "contrast")) expected[[column]] <- as.double(expected[[column]])
      expected$species <- if (is.numeric(expected$species)) levels[expected$species] else expected$species
      mine_fits <- attr(got, "fits")
      expect_identical(mine_fits[names(expected)], expected, label = label)
    }
    corrected <- summary_value(summary, "Corrected")
    expect_identical(if (is.null(got$p.corrected)) character() else kalvor:::p_text(got$p.corrected),
                     sub(" .*", "", corrected), label = label)

    # The curves are those of --curves, and those mci_test tests.
    sets <- outside_warned(do.call(mci_curves, curves_args))
    expect_curves(sets, fixture(sprintf("ktest-%s-curves.csv", case$case)), levels, label)
  }
})

test_that("mci_test is an htest that prints, plots and gives its table", {
  r <- mci_radii(0.02, 0.2, 0.012)
  t <- mci_test(amacrine, r, nsim = 199, null = "labels", seed = 1, threads = 2)
  expect_s3_class(t, "htest")
  printed <- utils::capture.output(print(t))
  expect_identical(printed[2], "\tGlobal envelope test of Delta MCI: ERL (extreme rank length), two-sided")
  expect_match(printed, "^data:  amacrine: 294 points, 2 species; 16 radii from 0.02 to 0.2, sub mode$", all = FALSE)
  expect_match(printed, "^species: numbered in the order of their names: 1 off; 2 on$", all = FALSE)
  expect_match(printed, "^exits: above the global envelope at 0.02 0.032 0.044; below it at ", all = FALSE)
  expect_match(printed, "^other tests: rank p = 0 to 0.08 \\(se [0-9.e-]+\\), mad p = ", all = FALSE)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_no_error(plot(t))
  expect_no_error(plot(t, test = "dclf"))
  expect_error(plot(t, test = "ks"), "'test' must be one of")
  # The observed curve is mci_profile's.
  expect_identical(as.data.frame(t)$observed, mci_profile(amacrine, r, threads = 2)$DeltaMCI)

  # One-sided envelopes are open on one side; a combined test draws a panel per statistic.
  greater <- mci_test(amacrine, r, nsim = 39, alternative = "greater", null = "labels", threads = 2)
  expect_true(all(as.data.frame(greater)$erl_low == -Inf))
  expect_no_error(plot(greater))
  combined <- mci_test(lansing, mci_radii(0.02, 0.2, 0.06), nsim = 39, null = "torus", statistic = "combined",
                       test = "qdir", threads = 2)
  expect_identical(unique(as.data.frame(combined)$statistic),
                   c("delta", paste0("species:", levels(spatstat.geom::marks(lansing)))))
  expect_match(utils::capture.output(print(combined)), "outside the pointwise band .* of 28 points", all = FALSE)
  expect_no_error(plot(combined))
})

test_that("the floor has a bound and no error, the rank test may be undecided, and combined says how", {
  r <- mci_radii(0.02, 0.2, 0.012)
  # Amacrine's Delta MCI under labels at N = 39: no simulated curve is as
  # extreme for ERL.
  t <- mci_test(amacrine, r, nsim = 39, null = "labels", seed = 1, threads = 2)
  expect_identical(t$p.value, 1 / 40)
  expect_true(is.na(t$standard.error))
  expect_equal(t$p.upper.bound, 1 - 0.05^(1 / 39))
  expect_match(utils::capture.output(print(t)), "^MC error = none at the floor: .* below 0.0739 ", all = FALSE)
  rank <- t$tests[t$tests$test == "rank", ]
  expect_identical(rank$p_low <= 0.05 && rank$p > 0.05, rank$decision == "undecided")
  expect_error(mci_test(amacrine, r, nsim = 39, combined = "one-step"), "'combined' says how to test")
  two <- mci_test(lansing, mci_radii(0.02, 0.2, 0.06), nsim = 39, null = "torus", statistic = "combined",
                  test = "st", threads = 2)
  one <- mci_test(lansing, mci_radii(0.02, 0.2, 0.06), nsim = 39, null = "torus", statistic = "combined",
                  test = "st", threads = 2, combined = "one-step")
  expect_identical(c(two$combined, one$combined), c("two-step", "one-step"))
  expect_match(utils::capture.output(print(one))[2], "studentised MAD, two-sided, one-step$")
  expect_identical(names(two$part.p.values), unique(as.data.frame(two)$statistic))
  expect_null(one$part.p.values)
})

test_that("mci_curves holds the curves that mci_test tests, the same at any thread count", {
  r <- mci_radii(0.02, 0.2, 0.036)
  cs <- mci_curves(amacrine, r, nsim = 99, null = "torus", seed = 5, threads = 1)
  expect_named(cs, c("r", "obs", "sim_m", "is_residual"))
  expect_false(cs$is_residual)
  expect_identical(dim(cs$sim_m), c(length(r), 99L))
  expect_identical(cs, mci_curves(amacrine, r, nsim = 99, null = "torus", seed = 5, threads = 4))
  expect_false(identical(cs$sim_m, mci_curves(amacrine, r, nsim = 99, null = "torus", seed = 6, threads = 2)$sim_m))
  # The first curves do not depend on how many follow; a few are enough.
  expect_identical(mci_curves(amacrine, r, nsim = 5, null = "torus", seed = 5, threads = 2)$sim_m, cs$sim_m[, 1:5])
  # None at all: the observed curve alone, and no null model to refuse (one
  # species under labels); no test.
  alone <- mci_curves(amacrine, r, nsim = 0, null = "torus")
  expect_identical(alone$obs, cs$obs)
  expect_identical(dim(alone$sim_m), c(length(r), 0L))
  one <- amacrine[spatstat.geom::marks(amacrine) == "on"]
  expect_length(mci_curves(one, r, nsim = 0, null = "labels")$obs, length(r))
  expect_error(mci_test(amacrine, r, nsim = 0), "nsim = 0 runs no test: mci_curves")

  # Recomputed from the curves: the pointwise band (k = floor(0.05 * 100 / 2)
  # = 2nd smallest and largest) and the MAD p-value.
  t <- mci_test(amacrine, r, nsim = 99, null = "torus", test = "mad", seed = 5, threads = 2)
  d <- as.data.frame(t)
  expect_identical(d$observed, cs$obs)
  expect_identical(d$pointwise_low, apply(cs$sim_m, 1, function(v) sort(v)[2]))
  expect_identical(d$pointwise_high, apply(cs$sim_m, 1, function(v) sort(v, decreasing = TRUE)[2]))
  all_curves <- cbind(cs$obs, cs$sim_m)
  central <- rowMeans(all_curves)  # the mean of all curves, the observed one included
  deviation <- apply(abs(all_curves - central), 2, max)
  expect_equal(t$p.value, mean(deviation >= deviation[1]))
  # Its error: the test repeated without each of ten groups of consecutive
  # simulations, centre included.
  mad_p <- function(curves) {
    dev <- apply(abs(curves - rowMeans(curves)), 2, max)
    mean(dev >= dev[1])
  }
  groups <- split(1:99, findInterval(1:99, floor((0:9) * 99 / 10) + 1))
  p_g <- vapply(groups, function(g) mad_p(all_curves[, -(g + 1), drop = FALSE]), 0)
  expect_equal(t$standard.error, sqrt(9 / 10 * sum((p_g - mean(p_g))^2)))
})

test_that("the kernel and focal null models give their bandwidths by species", {
  r <- mci_radii(0.02, 0.2, 0.06)
  auto <- mci_test(lansing, r, nsim = 39, null = "hpp", sigma = "auto", threads = 2)
  expect_identical(names(auto$bandwidths), levels(spatstat.geom::marks(lansing)))
  expect_true(all(auto$bandwidths > 0.03 & auto$bandwidths < 0.06))
  focal <- mci_test(lansing, r, nsim = 39, null = "focal", focal = "maple", sigma = 0.05, threads = 2)
  expect_identical(unname(focal$bandwidths), c(NA, NA, 0.05, NA, NA, NA))
  expect_match(focal$null, "^focal:maple,hpp:0.05$")
  expect_true(all(is.na(mci_test(lansing, r, nsim = 39, null = "focal", focal = "maple", threads = 2)$bandwidths)))
})

test_that("bad test settings are R errors that name the problem", {
  r <- c(0.05, 0.1)
  one <- spatstat.geom::subset.ppp(amacrine, marks == "on")
  cases <- list(
    list(quote(mci_test(one, r, nsim = 99, null = "labels")), "labels null model needs at least two species"),
    list(quote(mci_test(one, r, nsim = 99, null = "torus")), "torus null model needs at least two species"),
    list(quote(mci_test(one, r, nsim = 99, null = "focal", focal = "on")), "focal null model needs at least two species"),
    list(quote(mci_test(amacrine, r, nsim = 19)), "19 simulations are too few at level 0.05: the envelopes need at least 39"),
    list(quote(mci_test(amacrine, r, nsim = 9, alternative = "less")), "too few at level 0.05 one-sided: .* at least 19"),
    list(quote(mci_test(amacrine, r, nsim = 99, alpha = 1e-7)), "needs at least [0-9]+ simulations for the pointwise band"),
    list(quote(mci_test(amacrine, r, nsim = 2.5)), "'nsim' must be a whole number"),
    list(quote(mci_test(amacrine, r, nsim = 99, alpha = 1.5)), "'alpha' must be a number between 0 and 1"),
    list(quote(mci_test(amacrine, r, nsim = 99, seed = -1)), "'seed' must be a whole number"),
    list(quote(mci_test(amacrine, r, nsim = 99, seed = "18446744073709551616")), "the seed must be a whole number from 0 to"),
    list(quote(mci_test(amacrine, r, nsim = 99, statistic = "oak")), "a species of X \\(off, on\\), not \"oak\""),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "shift")), "should be one of"),
    list(quote(mci_test(amacrine, r, nsim = 99, test = "ks")), "should be one of"),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "torus", null_species = "oak")), "\"oak\", not a species of X"),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "torus", null_species = c("on", "off"))), "is one species"),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "labels", null_species = c("on", "on"))), "two different species"),
    list(quote(mci_test(amacrine, r, nsim = 99, null_species = "on")), "csr null model takes no 'null_species'"),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "hpp")), "needs 'sigma'"),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "hpp", sigma = 0)), "'sigma' must be a positive bandwidth"),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "hpp", sigma = "wide")), "'sigma' must be a positive bandwidth"),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "hpp", sigma = 0.1, focal = "on")), "hpp null model takes no 'focal'"),
    list(quote(mci_test(amacrine, r, nsim = 99, sigma = 0.1)), "csr null model takes no 'sigma'"),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "focal")), "needs 'focal'"),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "focal", focal = "oak")), "\"oak\", not a species of X"),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "focal", null_species = "on")), "name the species placed anew"),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "thomas", sigma = 0.1, focal = "on")),
         "takes 'sigma' \\(each species inhomogeneous, of intensity its kernel estimate\\) or 'focal'"),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "thomas", sigma = -1)), "'sigma' must be a positive bandwidth"),
    list(quote(mci_test(amacrine, r, nsim = 99, null = "thomas", focal = "oak")), "\"oak\", not a species of X"),
    list(quote(mci_test(amacrine, r, nsim = 99, test_radii = c(0.2, 0.1))), "from \\(0.2\\) is above to \\(0.1\\)"),
    list(quote(mci_test(amacrine, r, nsim = 99, test_radii = c(0.06, 0.09))), "holds no radius of r"),
    list(quote(mci_test(amacrine, r, nsim = 99, test_radii = 0.1)), "c\\(from, to\\)"),
    list(quote(mci_test(amacrine, r, nsim = 99, allow_outside = NA)), "'allow_outside' must be TRUE or FALSE"),
    list(quote(mci_test(spatstat.geom::unmark(amacrine), r, nsim = 99)), "no marks"),
    list(quote(mci_test(amacrine, mci_radii(0.02, 0.2, 0.001), nsim = 999999)), "more than kalvor-test keeps"),
    list(quote(mci_curves(amacrine, c(0.1, 0.6), nsim = 9)), "the plots are as wide as the window"),
    list(quote(mci_curves(amacrine, c(0.1, 0.2), nsim = 9, undefined = "later")), "should be one of")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
})

test_that("Ctrl-C stops a long test and leaves the session working, on either path", {
  skip_on_os("windows")
  large <- utils::read.csv(fixture("large-points.csv"))
  runs <- list(
    kalvor = quote(mci_test(lansing, mci_radii(0.02, 0.2, 0.012), nsim = 99999, threads = 2)),
    large = quote(mci_test(large, c(1, 2, 3), nsim = 99999, window = c(0, 100, 0, 60), threads = 2)))
  for (name in names(runs)) {
    # A child process sends the interrupt signal to this R process after a
    # second, in the middle of a test that would take many minutes.
    parent <- Sys.getpid()
    child <- parallel::mcparallel({
      Sys.sleep(1)
      tools::pskill(parent, tools::SIGINT)
    })
    started <- proc.time()[["elapsed"]]
    outcome <- tryCatch(eval(runs[[name]]), interrupt = function(e) "interrupted")
    parallel::mccollect(child)
    expect_identical(outcome, "interrupted", label = name)
    expect_lt(proc.time()[["elapsed"]] - started, 60)
  }
  expect_s3_class(mci_test(amacrine, c(0.05, 0.1), nsim = 39, threads = 2), "mci_test")
})

test_that("every species at once gives kalvor-test's species table, rare species listed", {
  # One set of simulations (torus, enough for the FDR envelope to flag a
  # point), and each species in turn as the focal one (no FDR envelope).
  for (case in list(list("lansing", "torus", NULL, 999), list("lansing-focal", "focal", 0.05, 99))) {
    run <- function(threads) {
      mci_test(lansing, mci_radii(0.02, 0.1, 0.02), nsim = case[[4L]], null = case[[2L]], sigma = case[[3L]], seed = 3,
               statistic = "species:all", min_tested = 200, threads = threads)
    }
    want <- utils::read.csv(fixture(paste0(case[[1L]], "-species.csv")),
                            colClasses = c(above = "character", below = "character", fdr_above = "character",
                                           fdr_below = "character"))
    got <- run(3)$species_table
    expect_s3_class(got, "data.frame")
    expect_identical(got$species, levels(spatstat.geom::marks(lansing))[want$species])
    expect_identical(got$status, want$status)
    for (column in c("plants", "p", "p_family", "p_holm", "q", "largest_departure"))
      expect_identical(got[[column]], as.numeric(want[[column]]), label = paste(case[[2L]], column))
    # The radius in R's double precision; the file shows it in single precision.
    expect_equal(got$largest_at, want$largest_at, tolerance = 1e-6)
    expect_identical(got$above, want$above)
    expect_identical(got$below, want$below)
    expect_identical(got$fdr_above, want$fdr_above)
    expect_identical(got$fdr_below, want$fdr_below)
    expect_true(any(got$status == "rare"))
    expect_identical(any(nzchar(got$fdr_above)), case[[2L]] == "torus")
    # Every tested species at every radius, as kalvor-test --departures writes them.
    want_departures <- utils::read.csv(fixture(paste0(case[[1L]], "-departures.csv")), colClasses = c(exit = "character"))
    got_departures <- run(2)$species_departures
    expect_identical(got_departures$species, levels(spatstat.geom::marks(lansing))[want_departures$species])
    expect_identical(got_departures$departure, as.numeric(want_departures$departure))
    expect_identical(got_departures$exit, want_departures$exit)
    expect_equal(got_departures$radius, want_departures$radius, tolerance = 1e-6)
  }
  each <- mci_test(lansing, mci_radii(0.02, 0.1, 0.02), nsim = 39, null = "focal", statistic = "species:all",
                   threads = 2)
  expect_true(all(is.na(each$species_table$p_family)))
  expect_true(each$each_focal)
  expect_null(each$fdr_envelope)
  expect_identical(each$p.value, min(each$species_table$p_holm[each$species_table$status == "tested"]))
  expect_output(print(each), "Holm: the smallest adjusted p of the 6 species")
  expect_error(mci_test(lansing, mci_radii(0.02, 0.1, 0.02), nsim = 39, statistic = "species:all", min_tested = 1e6),
               "every species has fewer than")
})
