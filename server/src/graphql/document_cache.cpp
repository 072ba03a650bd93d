#include "graphql/document_cache.h"

namespace norvanta::graphql {

std::shared_ptr<const PreparedDocument> DocumentCache::find(std::string_view text) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(text);
  if (it == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->prepared;
}

void DocumentCache::insert(std::string_view text,
                           std::shared_ptr<const PreparedDocument> prepared) {
  if (capacity_ == 0) return;
  std::lock_guard lock(mutex_);
  if (index_.contains(text)) return;  // another request prepared it meanwhile
  entries_.push_front(Entry{std::string(text), std::move(prepared)});
  index_.emplace(entries_.front().text, entries_.begin());
  if (entries_.size() > capacity_) {
    index_.erase(entries_.back().text);
    entries_.pop_back();
  }
}

std::size_t DocumentCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace norvanta::graphql
