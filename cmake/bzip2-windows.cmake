# libbzip2 for the Windows build, compiled from Debian's bzip2 source package,
# which scripts/setup unpacks under build/deps.
set(QUORVEL_BZIP2_SOURCE "" CACHE PATH "Unpacked bzip2 source tree")
if(NOT QUORVEL_BZIP2_SOURCE)
  file(GLOB candidates LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/build/deps/bzip2/bzip2-*)
  list(FILTER candidates EXCLUDE REGEX "\\.(tar|dsc|diff|debian)")
  list(SORT candidates)
  list(POP_BACK candidates QUORVEL_BZIP2_SOURCE)
endif()
if(NOT EXISTS "${QUORVEL_BZIP2_SOURCE}/bzlib.h")
  message(FATAL_ERROR "bzip2 source not found under build/deps/bzip2; run scripts/setup")
endif()
add_library(bz2_windows STATIC
  ${QUORVEL_BZIP2_SOURCE}/blocksort.c ${QUORVEL_BZIP2_SOURCE}/huffman.c
  ${QUORVEL_BZIP2_SOURCE}/crctable.c ${QUORVEL_BZIP2_SOURCE}/randtable.c
  ${QUORVEL_BZIP2_SOURCE}/compress.c ${QUORVEL_BZIP2_SOURCE}/decompress.c
  ${QUORVEL_BZIP2_SOURCE}/bzlib.c)
target_include_directories(bz2_windows SYSTEM PUBLIC ${QUORVEL_BZIP2_SOURCE})
target_compile_options(bz2_windows PRIVATE -O2 -w)
add_library(BZip2::BZip2 ALIAS bz2_windows)
