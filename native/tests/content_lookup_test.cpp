/*
 * Checks how a request path becomes a served file, and which content type each path gets.
 * resolveContentPath receives the existence test as a callback, so here the files are only a set
 * of five strings. The MIME cases show how the extension is read from the path.
 */
#include "web/content_lookup.h"
#include "web/mime_types.h"

#include <gtest/gtest.h>

#include <set>

using namespace norvanta::web;

namespace {
// std::less<> lets contains take a string_view without building a std::string.
const std::set<std::string, std::less<>> kFiles = {"/index.html", "/about.html", "/docs/index.html",
                                                   "/assets/app-1a2b.js", "/assets/pdfjs/4.0/cmaps/UniGB-UCS2-H.bcmap"};
bool exists(std::string_view p) { return kFiles.contains(p); }
}  // namespace

TEST(ContentLookup, TriesThePathThenHtmlThenIndexThenTheStartPage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/assets/app-1a2b.js", "/assets/app-1a2b.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/lop/42/kiem-tra", "/index.html"},       // a router address reloads the start page
      {"/assets/missing.js", "/index.html"},
      {"/assets/pdfjs/4.0/cmaps/UniGB-UCS2-H.bcmap", "/assets/pdfjs/4.0/cmaps/UniGB-UCS2-H.bcmap"},
  };
  for (const auto& [request, served] : cases) {
    EXPECT_EQ(resolveContentPath(request, exists), served) << request;
  }
}

TEST(ContentLookup, NothingWhenTheStartPageIsMissing) {
  // When no file exists, even the start page fails, so the result is empty rather than a path.
  EXPECT_EQ(resolveContentPath("/x", [](std::string_view) { return false; }), std::nullopt);
}

TEST(MimeTypes, ByExtension) {
  // Extension matching ignores case (a.CSS), and a dot in a directory name gives no extension.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/a.js", "text/javascript; charset=utf-8"},
      {"/assets/a.CSS", "text/css; charset=utf-8"},
      {"/assets/core.wasm", "application/wasm"},
      {"/assets/font.woff2", "font/woff2"},
      {"/icons/logo.svg", "image/svg+xml"},
      {"/assets/x.bcmap", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
      {"/dir.v1/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mimeTypeOf(path), type) << path;
}
