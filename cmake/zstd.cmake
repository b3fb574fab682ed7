# libzstd, the one third-party library. Built from an unpacked zstd source
# folder (ORV_ZSTD_SOURCE_DIR; scripts/lib.sh fetches Debian's source package
# into the build folder) or taken from an installed zstd package.
#
#   orv_zstd_decoder  the decoder alone (lib/common + lib/decompress): the updater
#   orv_zstd_full     compression (with zstd's worker threads) and decompression:
#                     orv-release
#   orv_zstd          what a library links: the decoder, or the whole library for
#                     a program whose ORV_ZSTD_FULL property is ON, so that a
#                     program never links both builds of zstd's common code.

set(ORV_ZSTD_SOURCE_DIR "" CACHE PATH "An unpacked zstd source folder whose lib/ is built; empty: an installed zstd package")

function(orv_zstd_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} SYSTEM PUBLIC ${ORV_ZSTD_SOURCE_DIR}/lib)
  # Legacy formats are never published here; zstd's x86-64 assembly is ELF only.
  target_compile_definitions(${name} PRIVATE ZSTD_LEGACY_SUPPORT=0 ZSTD_DISABLE_ASM=1 XXH_NAMESPACE=ZSTD_)
  target_compile_options(${name} PRIVATE -O2 -w)
endfunction()

if(ORV_ZSTD_SOURCE_DIR)
  if(NOT EXISTS ${ORV_ZSTD_SOURCE_DIR}/lib/zstd.h OR NOT EXISTS ${ORV_ZSTD_SOURCE_DIR}/lib/decompress/zstd_decompress.c)
    message(FATAL_ERROR "ORV_ZSTD_SOURCE_DIR=${ORV_ZSTD_SOURCE_DIR} is not an unpacked zstd source folder (no lib/zstd.h)")
  endif()
  set(zstd_lib ${ORV_ZSTD_SOURCE_DIR}/lib)
  file(GLOB zstd_common ${zstd_lib}/common/*.c)
  file(GLOB zstd_decompress ${zstd_lib}/decompress/*.c)
  file(GLOB zstd_compress ${zstd_lib}/compress/*.c)
  orv_zstd_library(orv_zstd_decoder ${zstd_common} ${zstd_decompress})
  orv_zstd_library(orv_zstd_full ${zstd_common} ${zstd_decompress} ${zstd_compress})
  target_compile_definitions(orv_zstd_full PRIVATE ZSTD_MULTITHREAD)
  message(STATUS "zstd: built from ${ORV_ZSTD_SOURCE_DIR}")
else()
  # An installed package: its static library holds both halves.
  find_package(zstd CONFIG QUIET)
  if(TARGET zstd::libzstd_static)
    add_library(orv_zstd_decoder INTERFACE)
    target_link_libraries(orv_zstd_decoder INTERFACE zstd::libzstd_static)
  else()
    find_path(ORV_ZSTD_INCLUDE_DIR zstd.h)
    find_library(ORV_ZSTD_LIBRARY NAMES libzstd.a zstd_static zstd)
    if(NOT ORV_ZSTD_INCLUDE_DIR OR NOT ORV_ZSTD_LIBRARY)
      message(FATAL_ERROR "zstd not found: set ORV_ZSTD_SOURCE_DIR to an unpacked zstd source folder (scripts/test fetches one) or install a zstd package for the target")
    endif()
    add_library(orv_zstd_decoder INTERFACE)
    target_include_directories(orv_zstd_decoder SYSTEM INTERFACE ${ORV_ZSTD_INCLUDE_DIR})
    target_link_libraries(orv_zstd_decoder INTERFACE ${ORV_ZSTD_LIBRARY})
  endif()
  add_library(orv_zstd_full INTERFACE)
  target_link_libraries(orv_zstd_full INTERFACE orv_zstd_decoder)
  message(STATUS "zstd: an installed package")
endif()

add_library(orv_zstd INTERFACE)
target_link_libraries(orv_zstd INTERFACE
  $<IF:$<BOOL:$<TARGET_PROPERTY:ORV_ZSTD_FULL>>,orv_zstd_full,orv_zstd_decoder>)
