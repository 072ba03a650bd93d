#include "wire_vectors.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace norvanta::collab::wiretest {

namespace {

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

WireVectorFile load() {
  WireVectorFile file;
  const std::string path = std::string(NORVANTA_CONFORMANCE_DIR) + "/wire/vectors.json";
  std::ifstream in(path);
  if (!in) {
    file.error = "cannot open " + path;
    return file;
  }
  const auto doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.contains("cases") || !doc["cases"].is_array()) {
    file.error = path + " is not a vector file";
    return file;
  }
  const auto text = [](const nlohmann::json& c, const char* key) {
    return c.contains(key) && c[key].is_string() ? c[key].get<std::string>() : std::string();
  };
  for (const auto& c : doc["cases"]) {
    WireVector v;
    if (!c.is_object()) {
      file.error = "a case of " + path + " is not an object";
      return file;
    }
    v.name = text(c, "name");
    v.type = text(c, "type");
    v.json = c.contains("json") ? c["json"].dump() : std::string();
    auto bytes = bytesFromHex(text(c, "hex"));
    auto known = c.contains("knownHex") ? bytesFromHex(text(c, "knownHex")) : bytes;
    if (v.name.empty() || v.type.empty() || v.json.empty() || !bytes || !known) {
      file.error = "malformed case '" + v.name + "' in " + path;
      return file;
    }
    v.bytes = *bytes;
    v.knownBytes = *known;
    v.carriesUnknownFields = c.contains("knownHex");
    file.cases.push_back(std::move(v));
  }
  return file;
}

}  // namespace

const WireVectorFile& wireVectors() {
  static const WireVectorFile file = load();
  return file;
}

std::optional<std::string> bytesFromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    const int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string testNameOf(const WireVector& v, size_t index) {
  std::ostringstream name;
  name << index << '_';
  for (char c : v.name) name << (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return name.str();
}

}  // namespace norvanta::collab::wiretest
