#' kelvor: fast, strict YAML 1.2 for R
#'
#' Reads YAML 1.2 text into R values and writes R values out as YAML.
#'
#' @useDynLib kelvor, .registration = TRUE
#' @keywords internal
"_PACKAGE"
