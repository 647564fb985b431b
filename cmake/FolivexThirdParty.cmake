# The image libraries every program links, as the same three targets on
# both systems: folivex::webp (decoding WebP), folivex::turbojpeg (encoding
# the PDF's JPEG pages) and folivex::deflate (the PDF's lossless pages).
#
# Linux takes Debian's packages (libwebp-dev, libturbojpeg0-dev,
# libdeflate-dev). The Windows build compiles the same libraries from
# Debian's source packages for the MinGW target (cmake/FolivexWindowsLibraries.cmake).

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/FolivexWindowsLibraries.cmake)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(FOLIVEX_WEBP REQUIRED IMPORTED_TARGET GLOBAL libwebp)
pkg_check_modules(FOLIVEX_TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
pkg_check_modules(FOLIVEX_DEFLATE REQUIRED IMPORTED_TARGET GLOBAL libdeflate)
add_library(folivex::webp ALIAS PkgConfig::FOLIVEX_WEBP)
add_library(folivex::turbojpeg ALIAS PkgConfig::FOLIVEX_TURBOJPEG)
add_library(folivex::deflate ALIAS PkgConfig::FOLIVEX_DEFLATE)
