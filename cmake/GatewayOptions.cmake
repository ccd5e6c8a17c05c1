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
  # These builds are for finding faults, not for speed: -O1 with line tables
  # only compiles in about half the time of -O2 -g (Beast's templates under a
  # sanitizer are slow to optimise) and still gives symbolised stack traces.
  foreach(_lang C CXX)
    set(CMAKE_${_lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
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
