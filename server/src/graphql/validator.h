#pragma once
// The validator's state, shared by the files that hold its rules.
#include "graphql/validation.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace norvanta::graphql {

struct VariableUsage {
  const ast::Value* variable;
  std::optional<ast::TypeView> expected;  // the type of the position, when known
  bool positionHasDefault = false;
};

// What one operation or fragment refers to directly.
struct DefinitionUse {
  std::vector<VariableUsage> variables;
  std::vector<const ast::FragmentSpread*> spreads;
};

class Validator {
 public:
  Validator(const Schema& schema, const ast::Document& document, const ValidationOptions& options)
      : schema_(schema), document_(document), options_(options) {}
  ErrorList run();

  // Adds a validation error; false (and nothing added) once the error limit was reached.
  bool report(std::string message, std::vector<SourceLocation> locations);

 private:

  // validation.cpp: rules over the document as a whole.
  void checkOperationNames();
  void checkFragmentNames();
  bool checkFragmentCycles();
  void detectCycles(const ast::FragmentDefinition& fragment,
                    std::unordered_map<std::string_view, bool>& done,
                    std::unordered_map<std::string_view, std::size_t>& onPath,
                    std::vector<const ast::FragmentSpread*>& spreadPath);
  std::vector<const ast::FragmentDefinition*> reachableFragments(const DefinitionUse& use) const;
  void checkUnusedFragments(const std::vector<DefinitionUse>& operationUses);
  // The depth and the cost (fields, aliases) of an operation.
  void checkLimits(const ast::OperationDefinition& operation);
  // How deep the fields under a selection set go (its own fields at 1), the longest chain
  // of fragment spreads inside it, and how many fields and aliased fields it selects with its
  // fragments spread (counts stop growing past any limit, so repeated spreads cannot overflow).
  struct Extent {
    int depth = 0;
    int spreadChain = 0;
    std::size_t fields = 0;
    std::size_t aliases = 0;
  };

  Extent measure(const ast::SelectionSet& set);
  Extent measureFragment(const ast::FragmentDefinition& fragment);
  const ast::Field* firstTooDeep(const ast::SelectionSet& set, int levels);

  // validation_selections.cpp: fields, arguments, directives, fragments in their type context.
  void visitOperation(const ast::OperationDefinition& operation, DefinitionUse& use);
  void visitFragment(const ast::FragmentDefinition& fragment, DefinitionUse& use);
  void visitSelectionSet(const TypeDefinition* parent, const ast::SelectionSet& set,
                         DefinitionUse& use);
  void visitField(const TypeDefinition* parent, const ast::Field& field, DefinitionUse& use);
  void visitSpread(const TypeDefinition* parent, const ast::FragmentSpread& spread,
                   DefinitionUse& use);
  void visitInlineFragment(const TypeDefinition* parent, const ast::InlineFragment& fragment,
                           DefinitionUse& use);
  void visitDirectives(const std::vector<ast::Directive>& directives, std::string_view location,
                       DefinitionUse& use);
  // `definitions` null when the field or directive itself is unknown.
  void visitArguments(const std::vector<InputValueDefinition>* definitions,
                      const std::vector<ast::Argument>& arguments, const std::string& owner,
                      SourceLocation ownerLocation, DefinitionUse& use);
  void checkLiteral(ast::TypeView type, const ast::Value& value, const std::string& what);
  void collectVariables(const ast::Value& value, std::optional<ast::TypeView> expected,
                        bool positionHasDefault, DefinitionUse& use) const;

  // validation_variables.cpp
  void checkVariables(const ast::OperationDefinition& operation, const DefinitionUse& use);
  bool usageAllowed(const ast::VariableDefinition& variable, const VariableUsage& usage) const;

  // validation_overlap.cpp
  void checkFieldMerging();

  const Schema& schema_;
  const ast::Document& document_;
  const ValidationOptions& options_;
  ErrorList errors_;
  bool full_ = false;  // the error limit was reached
  bool spreadsTooDeep_ = false;  // a chain of fragment spreads was cut off
  std::unordered_map<const ast::FragmentDefinition*, DefinitionUse> fragmentUses_;
  std::unordered_map<const ast::FragmentDefinition*, Extent> fragmentExtents_;
};

}  // namespace norvanta::graphql
