# Compiler settings shared by every target of the project. Third-party
# sources compiled into the build (the LZMA SDK) do not use them.

function(gateway_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

if(GATEWAY_SANITIZE)
  string(REPLACE ";" "," _san "${GATEWAY_SANITIZE}")
  add_compile_options(-fsanitize=${_san} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_san})
  if(_san MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  # UBSan checks a virtual call's object type by reading the object through a
  # pipe; with every descriptor in use (which the gateway must survive, and
  # its tests bring about) the pipe fails and a sound object is reported as
  # the wrong type. Wrong downcasts are not a risk the check would catch
  # here; use-after-free of such objects is ASan's.
  if(_san MATCHES "undefined")
    add_compile_options(-fno-sanitize=vptr)
  endif()
  # Boost.Asio's fences: ThreadSanitizer sees the orderings through the
  # atomics and locks beside them; the warning on each use is noise.
  if(_san MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
  # These builds are for finding faults, not for speed. ASan's suite runs at
  # -O0 (optimising under ASan and UBSan takes most of the time of the test
  # script), the fuzz targets and ThreadSanitizer at -O1; line tables only,
  # enough for symbolised stack traces.
  if(_san MATCHES "address" AND NOT GATEWAY_FUZZ)
    set(_sanitize_flags "-O0 -g1 -DNDEBUG")
  else()
    set(_sanitize_flags "-O1 -g1 -DNDEBUG")
  endif()
  foreach(_lang C CXX)
    set(CMAKE_${_lang}_FLAGS_RELWITHDEBINFO "${_sanitize_flags}")
  endforeach()
else()
  # Line tables, not full debug information: enough for perf, stack traces
  # and addr2line, at about two thirds of the compile time of -g (the
  # variable locations of optimised Beast code are the expensive part).
  # gdb's view of locals needs a Debug build.
  foreach(_lang C CXX)
    set(CMAKE_${_lang}_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG")
  endforeach()
endif()

# Log lines carry the call site's file name; keep it relative to the source
# tree (src/RestAPI/RestService.cpp) rather than the build machine's path.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# gold links the test executables (each carries the gateway's libraries with
# their debug information) in about half the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=gold" GATEWAY_HAVE_GOLD)
if(GATEWAY_HAVE_GOLD)
  add_link_options(-fuse-ld=gold)
endif()
