# The GraphQL engine of the local school server and its tests. Included from the server's
# CMakeLists.txt; needs GTest, nlohmann_json and the GoogleTest module loaded by the includer.

set(NORVANTA_GRAPHQL_DIR "${CMAKE_CURRENT_LIST_DIR}/src/graphql")

add_library(graphql STATIC
  ${NORVANTA_GRAPHQL_DIR}/errors.cpp
  ${NORVANTA_GRAPHQL_DIR}/lexer.cpp
  ${NORVANTA_GRAPHQL_DIR}/ast.cpp
  ${NORVANTA_GRAPHQL_DIR}/parser_base.cpp
  ${NORVANTA_GRAPHQL_DIR}/parser.cpp
  ${NORVANTA_GRAPHQL_DIR}/schema.cpp
  ${NORVANTA_GRAPHQL_DIR}/schema_parser.cpp
  ${NORVANTA_GRAPHQL_DIR}/schema_builder.cpp
  ${NORVANTA_GRAPHQL_DIR}/scalar_rules.cpp
  ${NORVANTA_GRAPHQL_DIR}/input_coercion.cpp
  ${NORVANTA_GRAPHQL_DIR}/values.cpp
  ${NORVANTA_GRAPHQL_DIR}/validation.cpp
  ${NORVANTA_GRAPHQL_DIR}/validation_selections.cpp
  ${NORVANTA_GRAPHQL_DIR}/validation_variables.cpp
  ${NORVANTA_GRAPHQL_DIR}/validation_overlap.cpp
  ${NORVANTA_GRAPHQL_DIR}/resolvers.cpp
  ${NORVANTA_GRAPHQL_DIR}/response.cpp
  ${NORVANTA_GRAPHQL_DIR}/field_plan.cpp
  ${NORVANTA_GRAPHQL_DIR}/execution.cpp
  ${NORVANTA_GRAPHQL_DIR}/document_cache.cpp
  ${NORVANTA_GRAPHQL_DIR}/engine.cpp
)
target_include_directories(graphql PUBLIC "${CMAKE_CURRENT_LIST_DIR}/src")
target_link_libraries(graphql PUBLIC nlohmann_json::nlohmann_json native_text)
target_compile_features(graphql PUBLIC cxx_std_20)

set(NORVANTA_GRAPHQL_TESTS "${CMAKE_CURRENT_LIST_DIR}/tests/graphql")
add_executable(graphql_tests
  ${NORVANTA_GRAPHQL_TESTS}/test_schema.cpp
  ${NORVANTA_GRAPHQL_TESTS}/parser_test.cpp
  ${NORVANTA_GRAPHQL_TESTS}/schema_test.cpp
  ${NORVANTA_GRAPHQL_TESTS}/validation_test.cpp
  ${NORVANTA_GRAPHQL_TESTS}/values_test.cpp
  ${NORVANTA_GRAPHQL_TESTS}/execution_test.cpp
  ${NORVANTA_GRAPHQL_TESTS}/engine_test.cpp
)
target_link_libraries(graphql_tests PRIVATE graphql GTest::gtest_main)
# The tests read the contract schema itself.
target_compile_definitions(graphql_tests PRIVATE
  NORVANTA_CLASSROOM_SCHEMA="${CMAKE_CURRENT_LIST_DIR}/../schema/classroom.graphql")
gtest_discover_tests(graphql_tests)
