// Writes the page-application vectors as seed inputs of the apply fuzzer: one GetOpsResponse per
// case, the case's starting objects as AddObject ops followed by its steps.
#include <google/protobuf/util/json_util.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "norvanta/collab/v1/collab.pb.h"

namespace fs = std::filesystem;
namespace v1 = norvanta::collab::v1;
using nlohmann::json;

namespace {

template <typename Message>
bool messageOf(const json& j, Message& m) {
  return google::protobuf::util::JsonStringToMessage(j.dump(), &m).ok();
}

std::uint64_t seqOf(const json& j) {
  return j.is_string() ? std::stoull(j.get<std::string>()) : j.get<std::uint64_t>();
}

bool seedOf(const json& c, v1::GetOpsResponse& batch) {
  if (c.contains("page") && c.at("page").is_object()) {
    for (const auto& o : c.at("page").value("objects", json::array())) {
      v1::BoardOp* add = batch.add_ops();
      if (!messageOf(o, *add->mutable_op()->mutable_add_object()->mutable_object())) return false;
    }
  }
  for (const auto& step : c.value("steps", json::array())) {
    v1::BoardOp* op = batch.add_ops();
    if (!messageOf(step.at("op"), *op->mutable_op())) return false;
    op->set_uid(step.value("uid", ""));
    if (step.contains("seq") && !step.at("seq").is_null()) op->set_seq(seqOf(step.at("seq")));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: collab_fuzz_seeds <conformance dir> <corpus dir>\n";
    return 2;
  }
  const fs::path vectors = fs::path(argv[1]) / "board" / "apply";
  const fs::path out = argv[2];
  fs::create_directories(out);
  int written = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(vectors, ec)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    const json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.contains("cases")) continue;
    int index = 0;
    for (const auto& c : doc.at("cases")) {
      v1::GetOpsResponse batch;
      if (!c.is_object() || !seedOf(c, batch)) continue;
      std::ofstream seed(out / (entry.path().stem().string() + "-" + std::to_string(index++)), std::ios::binary);
      seed << batch.SerializeAsString();
      ++written;
    }
  }
  std::cout << written << " seeds\n";
  return 0;
}
