/*
 * A least-recently-used cache of prepared documents keyed by their text. A list holds the entries
 * in use order, and a map keys each one by a view of the text that the entry itself owns. Each
 * entry's charge is computed once, outside the lock; inserts evict from the list's back until the
 * byte total fits the budget.
 */
#include "graphql/document_cache.h"

namespace norvanta::graphql {

std::size_t DocumentCache::chargeOf(std::string_view text, const PreparedDocument& prepared) {
  constexpr std::size_t kEntryOverhead = sizeof(Entry) + sizeof(PreparedDocument) + 64;  // list and map nodes
  std::size_t bytes = kEntryOverhead + 2 * text.size();  // the kept text and its index key's hash node
  if (prepared.document) bytes += footprint(*prepared.document);
  for (const GraphQLError& error : prepared.errors) bytes += sizeof(GraphQLError) + error.message.size();
  return bytes;
}

std::shared_ptr<const PreparedDocument> DocumentCache::find(std::string_view text) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(text);
  if (it == index_.end()) return nullptr;
  // Splicing moves the node to the front without copying it, so the map's iterator and the key's
  // view of the text stay valid.
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->prepared;
}

void DocumentCache::insert(std::string_view text,
                           std::shared_ptr<const PreparedDocument> prepared) {
  const std::size_t charge = chargeOf(text, *prepared);
  // This check runs before eviction, so even an empty cache never holds more than the budget.
  if (charge > capacity_) return;
  std::lock_guard lock(mutex_);
  // On a duplicate the entry already kept stays and the new one is dropped, leaving `bytes_`
  // unchanged.
  if (index_.contains(text)) return;  // another request prepared it meanwhile
  entries_.push_front(Entry{std::string(text), std::move(prepared), charge});
  index_.emplace(entries_.front().text, entries_.begin());
  bytes_ += charge;
  // The new entry sits at the front and its charge fits the budget, so eviction stops before
  // reaching it. The key is erased before pop_back frees the text it views.
  while (bytes_ > capacity_) {
    bytes_ -= entries_.back().charge;
    index_.erase(entries_.back().text);
    entries_.pop_back();
  }
}

std::size_t DocumentCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t DocumentCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace norvanta::graphql
