library(testthat)
library(kelvor)

test_check("kelvor")
