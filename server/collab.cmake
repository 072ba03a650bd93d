# Board pages on the server: applying committed ops and building page snapshots, by the same
# rules as the clients' board model. Independent of sockets and storage.

add_library(collab_core STATIC
  src/collab/apply_op.cpp
  src/collab/code_unit_order.cpp
  src/collab/normal_form.cpp
  src/collab/page_snapshot.cpp
  src/collab/text_props.cpp
  src/collab/transform_objects.cpp
)
target_include_directories(collab_core PUBLIC src)
target_link_libraries(collab_core PUBLIC collab_proto native_geom native_text)

add_executable(collab_core_tests
  tests/collab/apply_op_test.cpp
  tests/collab/code_unit_order_test.cpp
  tests/collab/apply_conformance_test.cpp
  tests/collab/page_invariants_test.cpp
  fuzz/page_invariants.cpp
)
target_link_libraries(collab_core_tests PRIVATE collab_core nlohmann_json::nlohmann_json GTest::gtest_main)
target_include_directories(collab_core_tests PRIVATE fuzz)
target_compile_definitions(collab_core_tests PRIVATE NORVANTA_CONFORMANCE_DIR="${CMAKE_SOURCE_DIR}/conformance")
gtest_discover_tests(collab_core_tests DISCOVERY_TIMEOUT 30)

# Timing of applying ops to one page, printed beside the interface's figure (bench/).
add_executable(collab-apply-bench bench/collab_apply_bench.cpp)
target_link_libraries(collab-apply-bench PRIVATE collab_core)
set_target_properties(collab-apply-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")

# Fuzzing of decode-and-apply. The fuzz build is its own clang build folder (scripts/fuzz makes
# it); the main build only runs a bounded session of it as a test.
option(NORVANTA_FUZZ "Build the libFuzzer targets (needs clang++ and sanitizer flags)" OFF)
if(NORVANTA_FUZZ)
  add_executable(collab_apply_fuzz fuzz/collab_apply_fuzz.cpp fuzz/page_invariants.cpp)
  target_link_libraries(collab_apply_fuzz PRIVATE collab_core)
  target_link_options(collab_apply_fuzz PRIVATE -fsanitize=fuzzer)
  add_executable(collab_fuzz_seeds fuzz/collab_fuzz_seeds.cpp)
  target_link_libraries(collab_fuzz_seeds PRIVATE collab_proto nlohmann_json::nlohmann_json)
else()
  find_program(NORVANTA_CLANGXX clang++)
  if(NORVANTA_CLANGXX)
    add_test(NAME collab_apply_fuzz COMMAND "${CMAKE_SOURCE_DIR}/scripts/fuzz" --seconds 20)
    # The first run also configures and builds the clang fuzz build.
    set_tests_properties(collab_apply_fuzz PROPERTIES TIMEOUT 900)
  endif()
endif()
