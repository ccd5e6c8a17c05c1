# Every dependency comes from the distribution's packages (scripts/setup
# installs them); nothing is downloaded at build time.

find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS system thread locale)
find_package(log4cxx REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)

find_path(LZO2_INCLUDE_DIR lzo/lzo1x.h REQUIRED)
find_library(LZO2_LIBRARY lzo2 REQUIRED)
add_library(lzo2::lzo2 UNKNOWN IMPORTED)
set_target_properties(lzo2::lzo2 PROPERTIES
  IMPORTED_LOCATION ${LZO2_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${LZO2_INCLUDE_DIR})

find_path(RAPIDXML_INCLUDE_DIR rapidxml/rapidxml.hpp REQUIRED)
add_library(rapidxml::rapidxml INTERFACE IMPORTED)
set_target_properties(rapidxml::rapidxml PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${RAPIDXML_INCLUDE_DIR})

# The LZMA SDK ships as C sources (Debian package lzma-dev); they are compiled
# here, single-threaded, without the project's warning flags.
find_path(LZMA_SDK_DIR LzmaEnc.c PATHS /usr/include/lzma NO_DEFAULT_PATH REQUIRED)
add_library(lzma_sdk STATIC
  ${LZMA_SDK_DIR}/LzmaEnc.c
  ${LZMA_SDK_DIR}/LzmaDec.c
  ${LZMA_SDK_DIR}/LzFind.c)
target_compile_definitions(lzma_sdk PUBLIC _7ZIP_ST)
target_include_directories(lzma_sdk SYSTEM PUBLIC ${LZMA_SDK_DIR})
set_target_properties(lzma_sdk PROPERTIES C_STANDARD 99)

if(GATEWAY_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(GATEWAY_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(GATEWAY_BUILD_BENCH OFF)
  endif()
endif()
