#pragma once
// Parsed and validated documents by their text, the least recently used dropped first.
// Clients send the same few documents again and again; each is parsed and validated once.
// The cache holds at most a budget of bytes (texts and parsed documents together), so no
// choice of documents can make it grow past that. Safe to use from several threads.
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
  // Valid, and runs in microseconds: every operation a query of few fields, each one read from
  // its parent value or by a quick resolver.
  bool quick = false;
};

class DocumentCache {
 public:
  explicit DocumentCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

  std::shared_ptr<const PreparedDocument> find(std::string_view text);
  // Keeps the document, dropping the least recently used ones to make room. One that alone
  // would take more than the budget is not kept.
  void insert(std::string_view text, std::shared_ptr<const PreparedDocument> prepared);
  std::size_t size() const;
  std::size_t bytes() const;

  // What keeping a document costs: its text, the parsed document and the entry itself.
  static std::size_t chargeOf(std::string_view text, const PreparedDocument& prepared);

 private:
  struct Entry {
    std::string text;
    std::shared_ptr<const PreparedDocument> prepared;
    std::size_t charge = 0;
  };

  const std::size_t capacity_;
  std::size_t bytes_ = 0;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // views into entries_
};

}  // namespace norvanta::graphql
