# The graph data file of kalvor's actual-map run: the summary rows, then the
# species table in chunks of up to 8 species (a line of identifiers, one row
# per stage, a blank line).
read_graph <- function(path) {
  lines <- sub("\r$", "", readLines(path))
  fields <- lapply(strsplit(trimws(lines), " +"), function(f) if (identical(f, "")) character() else f)
  numbers <- function(f) as.numeric(sub("^(-?)\\.", "\\10.", f))
  summary <- do.call(rbind, lapply(fields[lengths(fields) == 7L], numbers))
  colnames(summary) <- c("stage", "radius", "plots", "var", "MCI", "ExpMCI", "DeltaMCI")
  stages <- nrow(summary)
  contributions <- matrix(NA_real_, stages, 0L)
  i <- stages + 1L
  while (i <= length(fields)) {
    species <- as.integer(fields[[i]])
    rows <- do.call(rbind, lapply(fields[i + seq_len(stages)], numbers))
    contributions <- cbind(contributions, rows[, -(1:2), drop = FALSE])
    i <- i + stages + 2L
  }
  list(summary = as.data.frame(summary), contributions = contributions)
}

# A value printed with `digits` decimals by kalvor's rounding agrees with x.
expect_printed <- function(x, printed, digits) {
  expect_true(all(abs(x - printed) <= 0.5 * 10^-digits + 1e-9),
              label = sprintf("values agree with the printed ones to %d decimals", digits))
}

fixture <- function(name) test_path("fixtures", name)

lansing_radii <- function() mci_radii(0.02, 0.2, 0.012)

# The columns of a function table, without its attributes.
columns <- function(f) unclass(as.data.frame(f))[names(f)]
