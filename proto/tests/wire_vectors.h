// Reads conformance/wire/vectors.json: board wire messages in canonical JSON
// form with their encoded bytes.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace norvanta::collab::wiretest {

struct WireVector {
  std::string name;
  std::string type;       // full message name, e.g. norvanta.collab.v1.ServerFrame
  std::string json;       // canonical proto3 JSON, compact
  std::string bytes;      // encoded message
  std::string knownBytes; // encoding of the JSON form alone (= bytes unless unknown fields ride along)
  bool carriesUnknownFields = false;
};

struct WireVectorFile {
  std::vector<WireVector> cases;
  std::string error; // empty when the file was read
};

const WireVectorFile& wireVectors();

std::optional<std::string> bytesFromHex(const std::string& hex);
std::string hexOf(const std::string& bytes);

// Keeps gtest's parameter names readable and unique.
std::string testNameOf(const WireVector& v, size_t index);

inline void PrintTo(const WireVector& v, std::ostream* os) { *os << v.name; }

}  // namespace norvanta::collab::wiretest
