#pragma once
// The built interface for the browser shell, read into memory at start (the same files the
// desktop host embeds), answered with the same lookup, MIME types, policy and nonces.
#include <filesystem>
#include <map>
#include <string>

#include "http/http_types.h"

namespace norvanta::server {

class WebContent {
 public:
  // Reads every file under `root`; an empty table when the folder does not exist. With
  // `urlPrefix` the files answer under that prefix only and nothing falls back to the start page
  // (plain static files rather than the interface's own addresses).
  explicit WebContent(const std::filesystem::path& root, std::string urlPrefix = {});

  size_t fileCount() const { return files_.size(); }
  HttpResponse serve(const HttpRequest& request) const;

 private:
  std::map<std::string, std::string, std::less<>> files_;
  std::string urlPrefix_;
};

}  // namespace norvanta::server
