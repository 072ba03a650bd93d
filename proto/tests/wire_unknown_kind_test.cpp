// A later schema may add op kinds and frame kinds. A receiver built from this
// schema must still decode such a message: the kind is empty, the envelope
// (seq, op id) is intact, and the unknown part is kept for re-encoding.
#include <string>

#include <gtest/gtest.h>

#include "norvanta/collab/v1/collab.pb.h"
#include "norvanta/collab/v1/sync.pb.h"

namespace norvanta::collab::v1 {
namespace {

// Field `number` as a length-delimited payload holding one string field.
std::string unknownLengthDelimited(int number) {
  const std::string payload = std::string("\x0a\x06", 2) + "future";
  std::string out;
  uint32_t tag = (static_cast<uint32_t>(number) << 3) | 2;
  while (tag >= 0x80) {
    out.push_back(static_cast<char>((tag & 0x7f) | 0x80));
    tag >>= 7;
  }
  out.push_back(static_cast<char>(tag));
  out.push_back(static_cast<char>(payload.size()));
  return out + payload;
}

Op futureOp() {
  Op known;
  known.set_op_id("op-future");
  known.set_page_id("page-1");
  known.set_client_seq(3);
  Op op;
  EXPECT_TRUE(op.ParseFromString(known.SerializeAsString() + unknownLengthDelimited(40)));
  return op;
}

TEST(UnknownKind, OpBroadcastKeepsSeqAndEnvelopeWithAnEmptyKind) {
  ServerFrame sent;
  sent.mutable_op_broadcast()->set_seq(4813);
  *sent.mutable_op_broadcast()->mutable_op() = futureOp();
  sent.mutable_op_broadcast()->set_uid("gv.lan");

  ServerFrame got;
  ASSERT_TRUE(got.ParseFromString(sent.SerializeAsString()));
  ASSERT_EQ(got.kind_case(), ServerFrame::kOpBroadcast);
  EXPECT_EQ(got.op_broadcast().seq(), 4813u);
  EXPECT_EQ(got.op_broadcast().op().op_id(), "op-future");
  EXPECT_EQ(got.op_broadcast().op().kind_case(), Op::KIND_NOT_SET);
  const auto& unknown = got.op_broadcast().op().GetReflection()->GetUnknownFields(got.op_broadcast().op());
  ASSERT_EQ(unknown.field_count(), 1);
  EXPECT_EQ(unknown.field(0).number(), 40);
}

TEST(UnknownKind, OpsReadKeepsEveryOpInOrder) {
  GetOpsResponse sent;
  for (uint64_t seq : {10u, 11u, 12u}) {
    auto* op = sent.add_ops();
    op->set_seq(seq);
    if (seq == 11u) {
      *op->mutable_op() = futureOp();
    } else {
      op->mutable_op()->mutable_delete_()->set_id("o" + std::to_string(seq));
    }
  }
  GetOpsResponse got;
  ASSERT_TRUE(got.ParseFromString(sent.SerializeAsString()));
  ASSERT_EQ(got.ops_size(), 3);
  EXPECT_EQ(got.ops(0).op().kind_case(), Op::kDelete);
  EXPECT_EQ(got.ops(1).seq(), 11u);
  EXPECT_EQ(got.ops(1).op().kind_case(), Op::KIND_NOT_SET);
  EXPECT_EQ(got.ops(2).op().delete_().id(), "o12");
}

TEST(UnknownKind, FrameOfAnUnknownKindDecodesAsNoKind) {
  ServerFrame got;
  ASSERT_TRUE(got.ParseFromString(unknownLengthDelimited(30)));
  EXPECT_EQ(got.kind_case(), ServerFrame::KIND_NOT_SET);
  ClientFrame client;
  ASSERT_TRUE(client.ParseFromString(unknownLengthDelimited(31)));
  EXPECT_EQ(client.kind_case(), ClientFrame::KIND_NOT_SET);
}

}  // namespace
}  // namespace norvanta::collab::v1
