# libwebp, libjpeg-turbo and libdeflate for the Windows programs, built
# from Debian's own source packages for the MinGW target and linked
# statically, so WebP pages decode and the PDF's pages encode on every
# Windows (7 and 8 have no WebP codec, nor has Wine) with the code Linux
# runs.
#
# The sources are fetched once by scripts/lib/debian_sources.sh into
# FOLIVEX_DEBIAN_SOURCES (outside the build tree, so a clean build does not
# fetch them again). Only the libraries are built: no tools, no shared
# libraries. libjpeg-turbo's SIMD code is assembled with Debian's nasm.

set(FOLIVEX_DEBIAN_SOURCES "${CMAKE_SOURCE_DIR}/build/debian-sources" CACHE PATH
    "Where the Debian source packages of the Windows libraries are unpacked")
execute_process(
  COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/lib/debian_sources.sh ${FOLIVEX_DEBIAN_SOURCES}
          libwebp libjpeg-turbo libdeflate
  RESULT_VARIABLE fetched)
if(NOT fetched EQUAL 0)
  message(FATAL_ERROR "the Windows build needs the Debian source packages of libwebp, "
                      "libjpeg-turbo and libdeflate (see the message above)")
endif()
set(sources ${FOLIVEX_DEBIAN_SOURCES})
set(built ${CMAKE_BINARY_DIR}/third-party)
find_program(FOLIVEX_NASM nasm REQUIRED)

include(ExternalProject)
# The same compilers, the same toolchain; a release build of its own. Nothing
# is installed, but libjpeg-turbo's configuration needs a prefix that is a
# path on this machine.
set(cross_args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
               -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX=${built}/unused-prefix)

ExternalProject_Add(folivex_libwebp_build
  SOURCE_DIR ${sources}/libwebp
  BINARY_DIR ${built}/libwebp
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS ${cross_args} -DWEBP_LINK_STATIC=ON
             -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF
             -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF
             -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF
             -DWEBP_BUILD_EXTRAS=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target webp
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${built}/libwebp/libwebp.a)

ExternalProject_Add(folivex_libjpeg_turbo_build
  SOURCE_DIR ${sources}/libjpeg-turbo
  BINARY_DIR ${built}/libjpeg-turbo
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS ${cross_args} -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON
             -DWITH_JAVA=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
             -DCMAKE_ASM_NASM_COMPILER=${FOLIVEX_NASM}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target turbojpeg-static
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${built}/libjpeg-turbo/libturbojpeg.a)

function(folivex_imported name library include build)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${library}
                        INTERFACE_INCLUDE_DIRECTORIES ${include})
  add_dependencies(${name} ${build})
endfunction()
folivex_imported(folivex::webp ${built}/libwebp/libwebp.a ${sources}/libwebp/src
                 folivex_libwebp_build)
folivex_imported(folivex::turbojpeg ${built}/libjpeg-turbo/libturbojpeg.a
                 ${sources}/libjpeg-turbo folivex_libjpeg_turbo_build)

# libdeflate's compressor is five C files with no configuration of their
# own: they are compiled here, as its Makefile would, without our warnings.
set(deflate ${sources}/libdeflate)
add_library(folivex_libdeflate STATIC
  ${deflate}/lib/deflate_compress.c ${deflate}/lib/zlib_compress.c ${deflate}/lib/adler32.c
  ${deflate}/lib/utils.c ${deflate}/lib/x86/cpu_features.c)
target_include_directories(folivex_libdeflate SYSTEM PUBLIC ${deflate})
target_compile_options(folivex_libdeflate PRIVATE -w -O2)
add_library(folivex::deflate ALIAS folivex_libdeflate)
