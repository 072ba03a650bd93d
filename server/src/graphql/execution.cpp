/*
 * Executes one operation of a validated document. chooseOperation picks the operation, the
 * variables are coerced, and an Executor walks the root plan. For each planned field,
 * executeFields calls executeField, which either reads the parent's member of that name or calls
 * the resolver; complete then shapes the value against the field's type, recursing into list items
 * and into sub-plans for objects. Errors collect on the Executor and are taken once the walk ends.
 * A failed non-null field returns nullopt, and each level above either turns that into null or
 * passes it on. Coerced arguments and sub-plans are cached on PlannedField, so later objects reuse
 * them.
 */
#include "graphql/execution.h"

#include "graphql/field_plan.h"
#include "graphql/values.h"

namespace norvanta::graphql {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// An empty object as root value: a root field without a resolver finds no member and completes
// from null.
const json kRootValue = json::object();
// The value a field without a resolver reads when its parent lacks the member; it outlives every
// call, so pointers to it stay valid.
const json kNull(nullptr);

class Executor {
 public:
  // The Executor and its planner keep references to variables, schema and context, so these must
  // outlive it; execute passes the coerced variables, not the request's.
  Executor(const Schema& schema, const ast::Document& document, const Resolvers& resolvers,
           const json& variables, const std::any& context)
      : schema_(schema),
        variables_(variables),
        context_(context),
        planner_(schema, document, resolvers, variables) {}

  const FieldPlanner& planner() const { return planner_; }
  // Call only after executeFields has returned: errors are recorded only while fields run.
  ErrorList takeErrors() { return std::move(errors_); }

  // The object's selected fields; nullopt when a non-null field failed and the object itself
  // must become null.
  std::optional<ordered> executeFields(const TypeDefinition& type, FieldPlan& plan,
                                       const json& value, const ResponsePath* path) {
    ordered out = ordered::object();
    // Keys are unique by construction; appending skips the search an insert would make.
    auto& members = static_cast<ordered::object_t::Container&>(out.get_ref<ordered::object_t&>());
    members.reserve(plan.fields.size());
    // Fields run one at a time in plan order, which is the order in which their response keys
    // first appear.
    for (PlannedField& field : plan.fields) {
      ResponsePath fieldPath(path, field.responseKey);
      std::optional<ordered> result = executeField(type, field, value, fieldPath);
      if (!result) {
        // For a failed field of type String! the whole object returns nullopt, and its caller
        // nulls it or passes it on; for String the key is kept with null. __typename has no
        // definition, so it never propagates.
        if (field.definition != nullptr && field.definition->type.view().isNonNull()) {
          return std::nullopt;
        }
        result = ordered(nullptr);
      }
      members.emplace_back(std::string(field.responseKey), std::move(*result));
    }
    return out;
  }

 private:
  // Holds references to the parent type and planned field so that error messages can name the
  // field's coordinate and locations; it lives only within one executeField call.
  struct Site {
    const TypeDefinition& parentType;
    PlannedField& field;
  };

  std::optional<ordered> executeField(const TypeDefinition& parentType, PlannedField& field,
                                      const json& parent, const ResponsePath& path) {
    if (field.definition == nullptr) return ordered(parentType.name);  // __typename
    const Site site{parentType, field};
    // Arguments are coerced once per planned field and reused for every object; a failure yields
    // null, with the message kept in argumentError.
    const json* arguments = argumentsOf(field);
    if (arguments == nullptr) {
      fail(field.argumentError, code::kBadUserInput, site, path);
      return std::nullopt;
    }
    const ast::TypeView type = field.definition->type.view();
    // Without a resolver, the value is the parent's member named after the field, not the alias; a
    // missing member or a non-object parent reads as null.
    if (field.resolver == nullptr) {
      const json* value = &kNull;
      if (parent.is_object()) {
        auto it = parent.find(field.definition->name);
        if (it != parent.end()) value = &*it;
      }
      return complete(type, site, *value, path);
    }

    const ResolveInfo info{.parent = parent,
                           .arguments = *arguments,
                           .fieldName = field.definition->name,
                           .parentType = parentType.name,
                           .field = *field.definition,
                           .path = path,
                           .context = context_};
    FieldResult result = callResolver(*field.resolver, info);
    if (auto* error = std::get_if<FieldError>(&result)) {
      fail(std::move(error->message), std::move(error->extensions), site, path);
      return std::nullopt;
    }
    const json value = std::move(std::get<json>(result));
    return complete(type, site, value, path);
  }

  // Any exception from a resolver becomes a field error with a generic message and the INTERNAL
  // code, so only that field fails.
  static FieldResult callResolver(const Resolver& resolver, const ResolveInfo& info) {
    try {
      return resolver(info);
    } catch (...) {
      return FieldError{"Internal server error.", {{"code", std::string(code::kInternal)}}};
    }
  }

  const json* argumentsOf(PlannedField& field) {
    if (!field.argumentsReady) {
      field.argumentsReady = true;
      // Only the first merged node's arguments are read. A failed coercion stays failed: later
      // objects get nullopt and the same message without coercing again.
      field.arguments =
          coerceArgumentValues(schema_, field.definition->arguments, field.nodes.front()->arguments,
                               variables_, field.argumentError);
    }
    return field.arguments ? &*field.arguments : nullptr;
  }

  // Returns nullopt when the failure is already recorded and must propagate, or the completed
  // value otherwise.
  std::optional<ordered> complete(ast::TypeView type, const Site& site, const json& value,
                                  const ResponsePath& path) {
    if (type.isNonNull()) {
      std::optional<ordered> result = complete(type.unwrapped(), site, value, path);
      // Only a null produced below is reported here; a nullopt from below already has its error.
      // For example, a value ["a", null] of type [String!] reports item 1 here, and the list then
      // returns nullopt.
      if (result && result->is_null()) {
        fail("Cannot return null for non-nullable field " + coordinate(site) + ".", code::kInternal,
             site, path);
        return std::nullopt;
      }
      return result;
    }
    // Null is accepted for any nullable type before the shape checks, so a null list or object
    // yields null without an error.
    if (value.is_null()) return ordered(nullptr);

    if (type.isList()) {
      if (!value.is_array()) {
        fail("Expected a list for field " + coordinate(site) + ", got " + briefJson(value) + ".",
             code::kInternal, site, path);
        return std::nullopt;
      }
      const ast::TypeView itemType = type.unwrapped();
      ordered items = ordered::array();
      items.get_ref<ordered::array_t&>().reserve(value.size());
      for (std::size_t i = 0; i < value.size(); ++i) {
        ResponsePath itemPath(&path, i);
        std::optional<ordered> item = complete(itemType, site, value[i], itemPath);
        if (!item) {
          // A failed item of a non-null item type fails the whole list; otherwise only that item
          // becomes null.
          if (itemType.isNonNull()) return std::nullopt;
          item = ordered(nullptr);
        }
        items.push_back(std::move(*item));
      }
      return items;
    }

    // Both wrapper kinds have been handled above, so type here names a named type.
    const TypeDefinition* named = schema_.type(type.name());
    if (named == nullptr) {
      fail("Unknown type \"" + std::string(type.name()) + "\".", code::kInternal, site, path);
      return std::nullopt;
    }
    if (named->isLeaf()) {
      std::string error;
      // On failure, serializeLeafValue fills error, which becomes the field's message.
      std::optional<ordered> leaf = serializeLeafValue(*named, value, error);
      if (!leaf) fail(std::move(error), code::kInternal, site, path);
      return leaf;
    }
    const TypeDefinition* objectType =
        named->isAbstract() ? concreteType(*named, site, value, path) : named;
    if (objectType == nullptr) return std::nullopt;
    // The sub-plan is built on first use for this object type and kept on the planned field, so
    // every list item of that type shares it.
    FieldPlan& plan = planner_.subPlan(site.field, *objectType);
    // A @skip or @include whose argument could not be read fails the field instead of running its
    // selection.
    if (plan.directiveError) {
      fail(*plan.directiveError, code::kBadUserInput, site, path);
      return std::nullopt;
    }
    return executeFields(*objectType, plan, value, &path);
  }

  // The object type of a value of an interface or union type: its "__typename" member.
  const TypeDefinition* concreteType(const TypeDefinition& abstract, const Site& site,
                                     const json& value, const ResponsePath& path) {
    // A non-object value, such as a string, is treated as having no __typename.
    const auto name = value.is_object() ? value.find("__typename") : value.end();
    if (name == value.end() || !name->is_string()) {
      fail("Abstract type \"" + abstract.name + "\" must resolve to an object type at run time " +
               "for field " + coordinate(site) + ": the value has no \"__typename\" member.",
           code::kInternal, site, path);
      return nullptr;
    }
    const TypeDefinition* type = schema_.type(name->get_ref<const std::string&>());
    // The named type must be an object type among the abstract type's possible types; an unknown
    // name, an interface, or an unrelated object fails the field.
    if (type == nullptr || type->kind != TypeKind::Object ||
        !schema_.isPossibleType(abstract, *type)) {
      fail("Run-time object type \"" + name->get<std::string>() +
               "\" is not a possible type for \"" + abstract.name + "\".",
           code::kInternal, site, path);
      return nullptr;
    }
    return type;
  }

  static std::string coordinate(const Site& site) {
    return "\"" + site.parentType.name + "." + site.field.definition->name + "\"";
  }

  void fail(std::string message, std::string_view errorCode, const Site& site,
            const ResponsePath& path) {
    fail(std::move(message), json{{"code", std::string(errorCode)}}, site, path);
  }

  // Extensions that are not an object become null, so toJson leaves them out; locations list every
  // node merged under the key.
  void fail(std::string message, json extensions, const Site& site, const ResponsePath& path) {
    GraphQLError error;
    error.message = std::move(message);
    error.locations = site.field.locations();
    error.path = path.toJson();
    error.extensions = extensions.is_object() ? std::move(extensions) : json(nullptr);
    errors_.push_back(std::move(error));
  }

  const Schema& schema_;
  const json& variables_;
  const std::any& context_;
  FieldPlanner planner_;
  ErrorList errors_;
};

Result<const ast::OperationDefinition*> chooseOperation(
    const ast::Document& document, const std::optional<std::string>& operationName) {
  // A name, even an empty one, must name an operation; only no name picks the lone one.
  if (operationName) {
    for (const ast::OperationDefinition& operation : document.operations) {
      if (operation.name == operationName) return &operation;
    }
    return GraphQLError::withCode("Unknown operation named \"" + *operationName + "\".",
                                  code::kOperationResolutionFailure);
  }
  // With no name given, zero operations and two or more operations each fail, with different
  // messages.
  if (document.operations.size() == 1) return &document.operations.front();
  return GraphQLError::withCode(
      document.operations.empty()
          ? "The document holds no operation."
          : "Must provide operation name if query contains multiple operations.",
      code::kOperationResolutionFailure);
}

}  // namespace

Response execute(const Schema& schema, const ast::Document& document,
                 const std::optional<std::string>& operationName, const json& variables,
                 const Resolvers& resolvers, const std::any& context) {
  Result<const ast::OperationDefinition*> chosen = chooseOperation(document, operationName);
  if (!chosen) return Response{std::nullopt, chosen.errors()};
  const ast::OperationDefinition& operation = *chosen.value();

  // A subscription is refused even when the schema defines its root type.
  const TypeDefinition* root = schema.rootType(operation.type);
  if (root == nullptr || operation.type == ast::OperationType::Subscription) {
    const std::string message =
        root == nullptr ? "Schema is not configured to execute " +
                              std::string(ast::operationTypeName(operation.type)) + " operation."
                        : "Subscriptions are not supported.";
    return Response{
        std::nullopt,
        {GraphQLError::withCode(message, code::kOperationResolutionFailure, {operation.location})}};
  }

  // Bad variables end the request before any resolver runs, leaving data as nullopt rather than
  // the null given once execution has started.
  Result<json> coerced = coerceVariableValues(schema, operation, variables);
  if (!coerced) return Response{std::nullopt, coerced.errors()};

  Executor executor(schema, document, resolvers, coerced.value(), context);
  std::unique_ptr<FieldPlan> plan = executor.planner().plan(*root, operation.selectionSet);
  // A root-level @skip or @include that cannot be read ends the operation with data null before
  // any field runs.
  if (plan->directiveError) {
    return Response{ordered(nullptr),
                    {GraphQLError::withCode(*plan->directiveError, code::kBadUserInput)}};
  }
  // A null propagated up to the root makes data null, while the field errors are still returned.
  std::optional<ordered> data = executor.executeFields(*root, *plan, kRootValue, nullptr);
  return Response{data ? std::move(*data) : ordered(nullptr), executor.takeErrors()};
}

}  // namespace norvanta::graphql
