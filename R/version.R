#' Version of the bundled YAML library
#'
#' kelvor does all YAML work with its own C++ library, plinx. This returns
#' the version of that library.
#'
#' @return A character string such as "0.1.3".
#' @export
#' @examples
#' plinx_version()
plinx_version <- function() {
  .Call(kelvor_plinx_version_)
}
