// libprotobuf against the shared wire vectors, which protobuf-es produced: the
// same JSON must give the same bytes, the bytes must survive a decode and
// re-encode untouched (fields this schema does not know included), and
// decoding must give the same JSON.
#include <memory>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "norvanta/collab/v1/collab.pb.h"
#include "norvanta/collab/v1/op.pb.h"
#include "norvanta/collab/v1/sync.pb.h"
#include "wire_vectors.h"

namespace norvanta::collab::wiretest {
namespace {

namespace pb = google::protobuf;

const pb::Descriptor* descriptorOf(const std::string& type) {
  // Touch one message of each file so the static library's generated code is
  // linked in and registered with the generated pool.
  (void)v1::Op::descriptor();
  (void)v1::ServerFrame::descriptor();
  (void)v1::PageSnapshot::descriptor();
  return pb::DescriptorPool::generated_pool()->FindMessageTypeByName(type);
}

std::unique_ptr<pb::Message> newMessage(const WireVector& v) {
  const auto* desc = descriptorOf(v.type);
  if (desc == nullptr) return nullptr;
  return std::unique_ptr<pb::Message>(pb::MessageFactory::generated_factory()->GetPrototype(desc)->New());
}

// The stored bytes decoded, or null when the type is unknown or the bytes do not parse.
std::unique_ptr<pb::Message> decodeStored(const WireVector& v) {
  auto msg = newMessage(v);
  if (msg != nullptr && !msg->ParseFromString(v.bytes)) return nullptr;
  return msg;
}

TEST(WireVectorFile, ReadsAndNamesOnlyTypesOfThisSchema) {
  const auto& file = wireVectors();
  ASSERT_EQ(file.error, "");
  ASSERT_FALSE(file.cases.empty());
  for (const auto& v : file.cases) EXPECT_NE(descriptorOf(v.type), nullptr) << v.name << ": " << v.type;
}

class WireVectorTest : public testing::TestWithParam<WireVector> {};

TEST_P(WireVectorTest, JsonEncodesToTheStoredBytes) {
  const auto& v = GetParam();
  auto msg = newMessage(v);
  ASSERT_NE(msg, nullptr);
  const auto status = pb::util::JsonStringToMessage(v.json, msg.get());
  ASSERT_TRUE(status.ok()) << status.ToString();
  EXPECT_EQ(hexOf(msg->SerializeAsString()), hexOf(v.knownBytes));
}

TEST_P(WireVectorTest, StoredBytesSurviveDecodeAndReencode) {
  const auto& v = GetParam();
  auto msg = decodeStored(v);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(hexOf(msg->SerializeAsString()), hexOf(v.bytes));
}

TEST_P(WireVectorTest, StoredBytesDecodeToTheStoredJson) {
  const auto& v = GetParam();
  auto msg = decodeStored(v);
  ASSERT_NE(msg, nullptr);
  std::string json;
  const auto status = pb::util::MessageToJsonString(*msg, &json);
  ASSERT_TRUE(status.ok()) << status.ToString();
  EXPECT_EQ(nlohmann::json::parse(json), nlohmann::json::parse(v.json)) << json;
}

INSTANTIATE_TEST_SUITE_P(Vectors, WireVectorTest, testing::ValuesIn(wireVectors().cases),
                         [](const testing::TestParamInfo<WireVector>& info) { return testNameOf(info.param, info.index); });

}  // namespace
}  // namespace norvanta::collab::wiretest
