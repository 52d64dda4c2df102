library(testthat)
library(kalvor)

test_check("kalvor")
