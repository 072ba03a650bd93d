#pragma once
// Parsed and validated documents by their text, the least recently used dropped first.
// Clients send the same few documents again and again; each is parsed and validated once.
// Safe to use from several threads.
#include "graphql/ast.h"
#include "graphql/errors.h"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace norvanta::graphql {

// A document ready to run, or the parse or validation errors that refuse it.
struct PreparedDocument {
  std::optional<ast::Document> document;
  ErrorList errors;
};

class DocumentCache {
 public:
  explicit DocumentCache(std::size_t capacity) : capacity_(capacity) {}

  std::shared_ptr<const PreparedDocument> find(std::string_view text);
  void insert(std::string_view text, std::shared_ptr<const PreparedDocument> prepared);
  std::size_t size() const;

 private:
  struct Entry {
    std::string text;
    std::shared_ptr<const PreparedDocument> prepared;
  };

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // views into entries_
};

}  // namespace norvanta::graphql
