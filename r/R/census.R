#' A point pattern from a table of plants or a census table
#'
#' Reads a table of plants, one row per plant or per stem, with the suite's
#' own importer, the one `kalvor-import` and `kalvor-test` read their tables
#' with, and makes the multitype [spatstat.geom::ppp] that [mci_profile()]
#' and [mci_test()] take: the same rows are left out or refused, for the
#' same reasons, with the same messages, and with `sort = TRUE` (or the
#' same order of first appearance) the species are numbered as
#' `kalvor-import` numbers them, so the results agree bit for bit.
#'
#' Rows are read in this order: a row whose `status` is none of `alive`
#' is left out (whatever else it holds); a row without a usable coordinate
#' or species (empty, `NA`, not a number), or with a diameter that is not a
#' number, is a bad row, refused unless `skip_bad = TRUE`; a stem below
#' `min_dbh`, or without a diameter (empty or `NA`), is left out. With
#' `tree`, the stems that share a tree tag become one plant: at the stem of
#' the largest diameter when `dbh` is given (the first of the largest when
#' they tie, the tree's first row when none has a diameter), otherwise at
#' the tree's first row; its species is that of the tree's first row (a
#' stem naming another is warned about). Then plants outside the window are
#' refused (or left out with `drop_outside = TRUE`); a plant at the position
#' of an earlier one, exactly as written (or, with both `tree` and `tag`, a
#' stem recorded twice) is refused, kept or left out as `duplicates` says;
#' last, the species of fewer than `min_plants` plants are left out.
#'
#' A refusal is an R error that names the first 20 rows it is for, with
#' their lines and tags, and counts them all. The messages are those of
#' `kalvor-import` and name its options: `--skip-bad` is `skip_bad = TRUE`,
#' `--drop-outside` is `drop_outside = TRUE`, `--duplicates keep` is
#' `duplicates = "keep"`, `--min-plants` is `min_plants`. Every row left out is in the
#' attribute `left_out`, and a summary of what was left out or merged is
#' given as messages (unless `quiet`).
#'
#' @param table A file name (a CSV table with a header row, read as text
#'   with [utils::read.csv()], every line counted, so that lines in messages
#'   are those of the file) or a data frame (its row `i` is called line
#'   `i + 1`, the header being line 1).
#' @param window The sampled rectangle, `c(xmin, xmax, ymin, ymax)` or a
#'   rectangular [spatstat.geom::owin]; `NULL` for the bounding box of the
#'   plants (with a message).
#' @param x,y,species The columns of the coordinates and the species name,
#'   found by name (the exact name first, else without regard to case).
#' @param tag A column that names the rows in messages (default: `tree`).
#' @param tree The column of the tree tag: the stems of one tree become one
#'   plant.
#' @param status,alive The column of the stem status and the values of live
#'   stems (without regard to case), e.g. `alive = "A"`.
#' @param dbh,min_dbh The column of the stem diameter, and the smallest
#'   diameter taken (in the table's unit, e.g. `100` for 10 cm in mm).
#' @param min_plants Species with fewer plants are left out (and listed).
#' @param skip_bad Leave out bad rows instead of refusing the table.
#' @param duplicates A plant at the position of an earlier one: `"refuse"`
#'   the table, `"keep"` it, or `"drop-later"` (leave out all but the first).
#' @param drop_outside Leave out plants outside `window` instead of refusing
#'   the table.
#' @param sort Number the species by sorted name (numerically when every
#'   name is a number), as `kalvor-import --sort`; otherwise by first
#'   appearance.
#' @param sep The field delimiter of a file, e.g. `";"`.
#' @param decimal_comma The numbers are written with a decimal comma (`2,5`).
#' @param unitname The unit of the coordinates, e.g. `c("metre", "metres")`.
#' @param quiet No messages.
#' @return A [spatstat.geom::ppp] with the species as factor marks (levels
#'   in the importer's order) and the attribute `left_out`, a data frame of
#'   `line`, `tag`, `fate` (`"bad-row"`, `"not-alive"`, `"small"`,
#'   `"outside"`, `"duplicate"`, `"rare-species"` or `"kept-duplicate"`) and
#'   `reason`, one row per row of the table not imported as it stands, the
#'   columns of `kalvor-import --rejects`.
#' @seealso [mci_profile()], [mci_test()].
#' @examples
#' stems <- system.file("extdata", "census.csv", package = "kalvor")
#' X <- census_ppp(stems, window = c(0, 100, 0, 100), tree = "tag", status = "status",
#'                 alive = "alive", dbh = "dbh", min_dbh = 100, min_plants = 5,
#'                 x = "gx", y = "gy", species = "sp")
#' X
#' attr(X, "left_out")
#' @export
census_ppp <- function(table, window = NULL, x = "x", y = "y", species = "species", tag = NULL, tree = NULL,
                       status = NULL, alive = NULL, dbh = NULL, min_dbh = NULL, min_plants = NULL,
                       skip_bad = FALSE, duplicates = c("refuse", "keep", "drop-later"), drop_outside = FALSE,
                       sort = FALSE, sep = ",", decimal_comma = FALSE, unitname = NULL, quiet = FALSE) {
  duplicates <- match.arg(duplicates)
  if (is.character(table) && length(table) == 1L) {
    name <- table
    table <- utils::read.csv(table, sep = sep, colClasses = "character", check.names = FALSE,
                             na.strings = character(), strip.white = TRUE, blank.lines.skip = FALSE,
                             fileEncoding = "UTF-8-BOM", quote = "\"")
  } else if (is.data.frame(table)) {
    name <- "the table"
  } else {
    stop("'table' must be a file name or a data frame", call. = FALSE)
  }
  if ((is.null(status)) != (is.null(alive)))
    stop("'status' and 'alive' go together", call. = FALSE)
  if (!is.null(min_dbh) && is.null(dbh)) stop("'min_dbh' needs 'dbh', the column of the diameter", call. = FALSE)
  columns <- lapply(table, function(column) {
    text <- as.character(column)
    text[is.na(column)] <- ""
    text
  })
  rectangle <- NULL
  if (!is.null(window)) {
    w <- as_window(window)
    if (w$type != "rectangle") stop("'window' must be a rectangle", call. = FALSE)
    rectangle <- paste(as.character(c(w$xrange, w$yrange)), collapse = ",")
  }
  text_arg <- function(value, what) {
    if (is.null(value)) return(NULL)
    if (!is.character(value) || length(value) != 1L || is.na(value))
      stop(sprintf("'%s' must be one column name", what), call. = FALSE)
    value
  }
  options <- list(
    x = text_arg(x, "x"), y = text_arg(y, "y"), species = text_arg(species, "species"), tag = text_arg(tag, "tag"),
    tree = text_arg(tree, "tree"), status = text_arg(status, "status"),
    alive = if (is.null(alive)) NULL else as.character(alive),
    dbh = text_arg(dbh, "dbh"), min_dbh = if (is.null(min_dbh)) NULL else format(min_dbh, digits = 15),
    min_plants = if (is.null(min_plants)) 0L else whole_arg(min_plants, "min_plants"),
    skip_bad = flag_arg(skip_bad, "skip_bad"), duplicates = duplicates,
    drop_outside = flag_arg(drop_outside, "drop_outside"), decimal_comma = flag_arg(decimal_comma, "decimal_comma"),
    sort = flag_arg(sort, "sort"), window = rectangle)
  read <- tryCatch(.census_table(columns, options, name),
                   error = function(e) stop(conditionMessage(e), call. = FALSE))
  if (!quiet) {
    if (read$window_from_plants)
      message("census_ppp: no window given: the rectangle is the bounding box of the plants: ",
              paste(format(read$window, digits = 15), collapse = " "))
    for (note in read$notes) message("census_ppp: ", note)
  }
  for (w in read$warnings) warning(w, call. = FALSE)
  win <- spatstat.geom::owin(read$window[1:2], read$window[3:4], unitname = unitname)
  X <- spatstat.geom::ppp(read$x, read$y, window = win,
                          marks = factor(read$levels[read$species], levels = read$levels))
  attr(X, "left_out") <- read$left_out
  X
}

whole_arg <- function(value, name) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) || value < 1 || value != round(value))
    stop(sprintf("'%s' must be a whole number from 1 up", name), call. = FALSE)
  as.integer(value)
}
