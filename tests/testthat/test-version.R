test_that("the bundled YAML library reports its version", {
  expect_identical(plinx_version(), "0.1.3")
})
