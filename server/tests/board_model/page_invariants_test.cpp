// The fuzzer's oracle must notice a broken page, or a quiet fuzz run proves nothing.
#include "page_invariants.h"

#include <gtest/gtest.h>

namespace norvanta::collab {
namespace {

v1::BoardObject objectOf(const std::string& id, const std::string& zKey) {
  v1::BoardObject o;
  o.set_id(id);
  o.set_type(v1::OBJECT_TYPE_RECT);
  o.set_z_key(zKey);
  return o;
}

TEST(PageInvariants, HoldForAWellFormedPageAndCatchEachBreak) {
  PageState before;
  before.seq = 5;
  before.objects["a"] = objectOf("a", "k1");
  v1::Op reorder;
  reorder.mutable_reorder()->set_id("a");
  reorder.mutable_reorder()->set_z_key("k2");
  PageState good = before;
  good.objects["a"].set_z_key("k2");
  good.seq = 6;
  EXPECT_EQ(brokenInvariant(before, good, reorder, 6), "");
  EXPECT_EQ(brokenSnapshot(good), "");

  PageState seqBack = good;
  seqBack.seq = 4;
  EXPECT_EQ(brokenInvariant(before, seqBack, reorder, 4), "seq");

  PageState misfiled = good;
  misfiled.objects["b"] = objectOf("c", "k0");
  EXPECT_NE(brokenInvariant(before, misfiled, reorder, 6), "");

  v1::Op lock;
  lock.mutable_text_lock()->set_id("a");
  EXPECT_EQ(brokenInvariant(before, good, lock, 6), "object changed by a kind that has no content");

  PageState noBackground = good;
  noBackground.background = v1::PAGE_BACKGROUND_UNSPECIFIED;
  EXPECT_EQ(brokenInvariant(before, noBackground, reorder, 6), "background");

  v1::Op turn;
  auto* t = turn.mutable_transform_objects();
  t->add_ids("a");
  t->set_a(1'000'000);
  t->set_d(1'000'000);
  t->set_scale(1'000'000);
  PageState overTurned = before;
  overTurned.objects["a"].mutable_props()->set_rotation(-18000);
  EXPECT_EQ(brokenInvariant(before, overTurned, turn, std::nullopt), "rotation out of range");
}

}  // namespace
}  // namespace norvanta::collab
