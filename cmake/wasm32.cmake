# Compiled modules for the interface: C++20 built with Debian's clang for wasm32 (wasi-libc and
# the wasm32 libc++), no exceptions, no start files, no entry point. A module's exports are the
# functions marked export_name; it must import nothing (see the module's own test of its
# import section). The same sources are also built natively for the GoogleTest tables.

find_program(NORVANTA_WASM_CLANGXX NAMES clang++-14 clang++ REQUIRED)

# _LIBCPP_DISABLE_EXTERN_TEMPLATE: std::string is instantiated in the module itself instead of
# linking libc++'s string.cpp, whose error reporting pulls stdio and with it three WASI imports.
set(NORVANTA_WASM_FLAGS
  --target=wasm32-wasi -std=c++20 -O2 -DNDEBUG -D_LIBCPP_DISABLE_EXTERN_TEMPLATE
  -fno-exceptions -fno-rtti -fno-threadsafe-statics -ffp-contract=off
  -nostartfiles -Wl,--no-entry -Wl,--strip-all -Wl,--gc-sections)

# norvanta_wasm_module(<target> OUTPUT <file.wasm> SOURCES <cpp…> INCLUDES <dir…> [DEFINES <d…>])
function(norvanta_wasm_module target)
  cmake_parse_arguments(M "" "OUTPUT" "SOURCES;INCLUDES;DEFINES" ${ARGN})
  set(includes)
  foreach(dir ${M_INCLUDES})
    list(APPEND includes "-I${dir}")
  endforeach()
  # One compiler run builds the whole module, so every header under its include folders counts.
  set(headers)
  foreach(dir ${M_INCLUDES})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.h")
    list(APPEND headers ${found})
  endforeach()
  set(defines)
  foreach(d ${M_DEFINES})
    list(APPEND defines "-D${d}")
  endforeach()
  add_custom_command(
    OUTPUT ${M_OUTPUT}
    COMMAND ${NORVANTA_WASM_CLANGXX} ${NORVANTA_WASM_FLAGS} ${includes} ${defines} ${M_SOURCES} -o ${M_OUTPUT}
    DEPENDS ${M_SOURCES} ${headers}
    COMMENT "wasm32 ${target}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${M_OUTPUT})
endfunction()
