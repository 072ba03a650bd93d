#pragma once
// Checks a request document against the schema before it runs. Every error carries
// extensions.code GRAPHQL_VALIDATION_FAILED and the locations of the parts at fault.
#include "graphql/ast.h"
#include "graphql/errors.h"
#include "graphql/schema.h"

namespace norvanta::graphql {

struct ValidationOptions {
  // Deepest nesting of fields: `{ me { school { name } } }` is 3 deep.
  int maxDepth = 12;
  // The cost of an operation: the fields it selects, each fragment counted as often as it is
  // spread, and of those the aliased ones. What one request may make the server do.
  std::size_t maxFields = 2000;
  std::size_t maxAliases = 100;
  // Errors reported at most; validation stops at the limit, the last error saying so.
  std::size_t maxErrors = 100;
};

// Empty when the document may run. The rules checked: operation names unique, an anonymous
// operation alone; fields exist on their parent type (and __typename everywhere), leaves have no
// selection and composites one; arguments known, unique, required ones present and literals of
// the right type (enum values, input object fields); directives known, allowed where used, not
// repeated; fragments known, unique, used, on composite types, spread only where they can apply,
// without cycles; variables unique, of input types, defined, used, and of a type the position
// accepts; fields with the same response name mergeable; the depth and cost limits.
ErrorList validate(const Schema& schema, const ast::Document& document,
                   const ValidationOptions& options = {});

}  // namespace norvanta::graphql
