#pragma once
// A small school schema with resolvers over fixed data, shared by the engine's tests: object,
// interface, union, enum, input and custom scalar types, lists, non-null fields, failing
// fields and mutations that record the order they ran in.
#include "graphql/engine.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvanta::graphql::testing {

extern const std::string_view kTestSchema;

// What mutations write to; passed as the request context.
struct TestContext {
  std::vector<std::string> log;
};

Resolvers testResolvers();
Engine makeTestEngine(EngineLimits limits = {});

// Runs a request against `engine` and returns the response as it would be sent.
nlohmann::ordered_json runJson(const Engine& engine, std::string_view query,
                               const nlohmann::json& variables = nlohmann::json::object(),
                               std::optional<std::string> operationName = std::nullopt,
                               TestContext* context = nullptr);

// The text of schema/classroom.graphql.
std::string classroomSchemaText();

}  // namespace norvanta::graphql::testing
