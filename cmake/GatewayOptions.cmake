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
endif()

# Log lines carry the call site's file name; keep it relative to the source
# tree (src/RestAPI/RestService.cpp) rather than the build machine's path.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
