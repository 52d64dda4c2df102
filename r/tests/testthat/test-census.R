# census_ppp() reads a table with the importer of kalvor-import: the same
# plants, species numbers and rows left out as the program's files.

census_args <- list(window = c(0, 100, 0, 100), x = "gx", y = "gy", species = "sp", tree = "tag", dbh = "dbh",
                    min_dbh = 100, status = "status", alive = c("alive", "broken"), min_plants = 3, sort = TRUE)

census_example <- function(...) {
  do.call(census_ppp, c(list(system.file("extdata", "census.csv", package = "kalvor")), census_args,
                        list(...)))
}

test_that("a census table gives the plants, species and rows left out of kalvor-import", {
  expect_message(X <- census_example(), "each one plant at its largest stem")
  map <- utils::read.table(fixture("census-map.dat"), skip = 1, fill = TRUE, col.names = c("id", "x", "y"))
  map <- map[map$id != 0, ]
  legend <- utils::read.delim(fixture("census-species.txt"))
  expect_identical(X$x, as.double(map$x))
  expect_identical(X$y, as.double(map$y))
  expect_identical(levels(spatstat.geom::marks(X)), legend$species)
  expect_identical(as.integer(spatstat.geom::marks(X)), map$id)
  rejects <- utils::read.csv(fixture("census-rejects.csv"), colClasses = c("integer", "character", "character",
                                                                           "character"))
  expect_identical(attr(X, "left_out"), rejects)
})

test_that("a refusal names every row it is for, with its line and tag", {
  stems <- data.frame(tag = c("a", "b", "c", "d"), x = c("1", "", "3", "1"), y = c("1", "2", "NA", "1"),
                      species = c("oak", "ash", "oak", "ash"))
  expect_error(census_ppp(stems, tag = "tag"),
               paste0("the table:3: tag b: column \"x\": empty\n",
                      "the table:4: tag c: column \"y\": NA, no value\n",
                      "the table:5: tag d: stands at the position of line 2 (tag a): 1, 1\n",
                      "the table: the table is refused for 2 rows"), fixed = TRUE)
  X <- census_ppp(stems, tag = "tag", skip_bad = TRUE, duplicates = "keep", window = c(0, 5, 0, 5), quiet = TRUE)
  expect_identical(X$n, 2L)
  expect_identical(attr(X, "left_out")$fate, c("bad-row", "bad-row", "kept-duplicate"))
  expect_error(census_ppp(stems, status = "tag"), "'status' and 'alive' go together")
})
