# Board pages on the server: applying committed ops and building page snapshots, by the same
# rules as the clients' board model. Independent of sockets and storage.

add_library(server_board_model STATIC
  src/board_model/apply_op.cpp
  src/board_model/code_unit_order.cpp
  src/board_model/normal_form.cpp
  src/board_model/page_snapshot.cpp
  src/board_model/text_props.cpp
  src/board_model/transform_objects.cpp
)
target_include_directories(server_board_model PUBLIC src)
target_link_libraries(server_board_model PUBLIC collab_proto native_geom native_text)

add_executable(board_model_tests
  tests/board_model/apply_op_test.cpp
  tests/board_model/code_unit_order_test.cpp
  tests/board_model/apply_conformance_test.cpp
  tests/board_model/page_invariants_test.cpp
  fuzz/page_invariants.cpp
)
target_link_libraries(board_model_tests PRIVATE server_board_model nlohmann_json::nlohmann_json GTest::gtest_main)
target_include_directories(board_model_tests PRIVATE fuzz)
target_compile_definitions(board_model_tests PRIVATE NORVANTA_CONFORMANCE_DIR="${CMAKE_SOURCE_DIR}/conformance")
gtest_discover_tests(board_model_tests DISCOVERY_TIMEOUT 30)

# Timing of applying ops to one page, printed beside the interface's figure (bench/).
add_executable(collab-apply-bench bench/collab_apply_bench.cpp)
target_link_libraries(collab-apply-bench PRIVATE server_board_model)
set_target_properties(collab-apply-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")

# Fuzzing of decode-and-apply. The fuzz build is its own clang build folder (scripts/fuzz makes
# it); the main build only runs a bounded session of it as a test.
option(NORVANTA_FUZZ "Build the libFuzzer targets (needs clang++ and sanitizer flags)" OFF)
if(NORVANTA_FUZZ)
  add_executable(collab_apply_fuzz fuzz/collab_apply_fuzz.cpp fuzz/page_invariants.cpp)
  target_link_libraries(collab_apply_fuzz PRIVATE server_board_model)
  target_link_options(collab_apply_fuzz PRIVATE -fsanitize=fuzzer)
  add_executable(bc_call_fuzz fuzz/bc_call_fuzz.cpp)
  target_link_libraries(bc_call_fuzz PRIVATE native_board_core)
  target_link_options(bc_call_fuzz PRIVATE -fsanitize=fuzzer)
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
