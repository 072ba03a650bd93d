#include "board_model/apply_op.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_model/page_snapshot.h"
#include "board_model/text_props.h"

namespace norvanta::collab {
namespace {

v1::BoardObject objectOf(const std::string& id, v1::ObjectType type, const std::string& zKey = "a") {
  v1::BoardObject o;
  o.set_id(id);
  o.set_type(type);
  o.set_z_key(zKey);
  o.mutable_props();
  return o;
}

v1::Op addOp(const v1::BoardObject& o) {
  v1::Op op;
  *op.mutable_add_object()->mutable_object() = o;
  return op;
}

v1::TextRun runOf(const std::string& text, bool bold) {
  v1::TextRun r;
  r.set_text(text);
  r.set_color("black");
  r.set_font_size(30);
  r.set_bold(bold);
  return r;
}

v1::Op transformOp(const std::vector<std::string>& ids, std::int32_t a, std::int32_t d, std::uint32_t scale,
                   std::int32_t rotation = 0) {
  v1::Op op;
  auto* t = op.mutable_transform_objects();
  for (const auto& id : ids) t->add_ids(id);
  t->set_a(a);
  t->set_d(d);
  t->set_scale(scale);
  t->set_rotation(rotation);
  return op;
}

std::vector<std::string> idsInDrawingOrder(const PageState& page) {
  std::vector<std::string> ids;
  for (const auto* o : inDrawingOrder(page)) ids.push_back(o->id());
  return ids;
}

TEST(ApplyOp, SeqOnlyMovesForwardAndAdvancesForOpsThatChangeNothing) {
  PageState page;
  v1::Op unknownBoardLevel;
  unknownBoardLevel.mutable_set_current_page()->set_page_id("p2");
  v1::Op deleteMissing;
  deleteMissing.mutable_delete_()->set_id("nobody");

  EXPECT_EQ(apply(page, unknownBoardLevel, "t", 7).kind, ChangeKind::None);
  EXPECT_EQ(page.seq, 7u);
  EXPECT_EQ(apply(page, deleteMissing, "t", 9).kind, ChangeKind::None);
  EXPECT_EQ(page.seq, 9u);
  apply(page, addOp(objectOf("x", v1::OBJECT_TYPE_STROKE)), "t", 4);
  EXPECT_EQ(page.seq, 9u);
  EXPECT_EQ(page.objects.size(), 1u);
  apply(page, unknownBoardLevel, "t", std::nullopt);
  EXPECT_EQ(page.seq, 9u);
}

TEST(ApplyOp, AnOpKindNewerThanThisBuildIsSkipped) {
  // Field 40 of Op: a kind this schema does not know yet.
  const std::string bytes = std::string("\xc2\x02\x02\x08\x01", 5);
  v1::Op op;
  ASSERT_TRUE(op.ParseFromString(bytes));
  ASSERT_EQ(op.kind_case(), v1::Op::KIND_NOT_SET);
  PageState page;
  page.objects["x"] = objectOf("x", v1::OBJECT_TYPE_STROKE);
  EXPECT_EQ(apply(page, op, "t", 3).kind, ChangeKind::None);
  EXPECT_EQ(page.seq, 3u);
  EXPECT_EQ(page.objects.size(), 1u);
}

TEST(ApplyOp, AddedObjectIsOwnedBySenderUnlessStaffNamedAnOwner) {
  PageState page;
  apply(page, addOp(objectOf("mine", v1::OBJECT_TYPE_STROKE)), "student-1", 1);
  auto onBehalf = objectOf("theirs", v1::OBJECT_TYPE_STROKE);
  onBehalf.set_uid("student-2");
  apply(page, addOp(onBehalf), "teacher", 2);
  EXPECT_EQ(page.objects.at("mine").uid(), "student-1");
  EXPECT_EQ(page.objects.at("theirs").uid(), "student-2");

  // A second add with the same id replaces the object.
  auto again = objectOf("mine", v1::OBJECT_TYPE_RECT, "b");
  EXPECT_EQ(apply(page, addOp(again), "student-1", 3).kind, ChangeKind::Add);
  EXPECT_EQ(page.objects.at("mine").type(), v1::OBJECT_TYPE_RECT);

  v1::Op empty;
  empty.mutable_add_object();
  EXPECT_EQ(apply(page, empty, "t", 4).kind, ChangeKind::None);
  EXPECT_EQ(page.objects.size(), 2u);
}

class TextBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto box = objectOf("txt", v1::OBJECT_TYPE_TEXT);
    auto* p = box.mutable_props();
    p->set_text("Hello world");
    p->set_bold(true);
    *p->mutable_runs()->add_items() = runOf("Hello ", true);
    *p->mutable_runs()->add_items() = runOf("world", false);
    page.objects["txt"] = box;
  }
  v1::ObjectProps& stored() { return *page.objects.at("txt").mutable_props(); }
  ChangeKind setProps(const v1::ObjectProps& props, const std::string& id = "txt") {
    v1::Op op;
    op.mutable_set_props()->set_id(id);
    *op.mutable_set_props()->mutable_props() = props;
    return apply(page, op, "t", std::nullopt).kind;
  }
  PageState page;
};

TEST_F(TextBoxTest, OlderDeviceOpKeepsBoldAndRunsThatStillSpellTheText) {
  v1::ObjectProps older;
  older.set_text("Hello world");
  older.set_color("red");
  EXPECT_EQ(setProps(older), ChangeKind::Props);
  EXPECT_TRUE(stored().bold());
  EXPECT_EQ(stored().runs().items_size(), 2);
  EXPECT_EQ(stored().color(), "red");
}

TEST_F(TextBoxTest, OlderDeviceOpWithNewTextDropsRunsButKeepsBold) {
  v1::ObjectProps older;
  older.set_text("Hello there");
  setProps(older);
  EXPECT_TRUE(stored().bold());
  EXPECT_FALSE(stored().has_runs());
}

TEST_F(TextBoxTest, PresentFieldsWin) {
  v1::ObjectProps current;
  current.set_text("Hello world");
  current.set_bold(false);
  current.set_italic(false);
  current.mutable_runs();  // present with no items: back to one style
  setProps(current);
  EXPECT_FALSE(stored().bold());
  EXPECT_EQ(stored().runs().items_size(), 0);
}

TEST_F(TextBoxTest, OnlyTextObjectsKeepStyleAndMissingTargetsChangeNothing) {
  page.objects["txt"].set_type(v1::OBJECT_TYPE_RECT);
  v1::ObjectProps plain;
  plain.set_text("Hello world");
  setProps(plain);
  EXPECT_FALSE(stored().bold());
  EXPECT_FALSE(stored().has_runs());

  EXPECT_EQ(setProps(plain, "missing"), ChangeKind::None);
  v1::Op noProps;
  noProps.mutable_set_props()->set_id("txt");
  EXPECT_EQ(apply(page, noProps, "t", std::nullopt).kind, ChangeKind::None);
}

TEST(ApplyOp, ClearPageRemovesAllOrExactlyTheCommittedIds) {
  struct Case {
    const char* name;
    int scope;
    std::vector<std::string> objectIds;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"unspecified means all", v1::CLEAR_SCOPE_UNSPECIFIED, {"a"}, {}},
      {"all ignores the list", v1::CLEAR_SCOPE_ALL, {"a"}, {}},
      {"students with no ids removes nothing", v1::CLEAR_SCOPE_STUDENTS, {}, {"a", "b", "c"}},
      {"authors removes listed ids present", v1::CLEAR_SCOPE_AUTHORS, {"b", "gone"}, {"a", "c"}},
      {"a scope from a later schema is scoped", 9, {"c"}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    PageState page;
    for (const char* id : {"a", "b", "c"}) page.objects[id] = objectOf(id, v1::OBJECT_TYPE_STROKE);
    v1::Op op;
    auto* clear = op.mutable_clear_page();
    clear->set_scope(static_cast<v1::ClearScope>(c.scope));
    for (const auto& id : c.objectIds) clear->add_object_ids(id);
    const PageChange change = apply(page, op, "t", std::nullopt);
    EXPECT_EQ(change.kind, ChangeKind::Clear) << c.name;
    EXPECT_EQ(idsInDrawingOrder(page), c.left) << c.name;
    EXPECT_EQ(change.partial, c.scope != v1::CLEAR_SCOPE_ALL && c.scope != v1::CLEAR_SCOPE_UNSPECIFIED) << c.name;
  }
}

TEST(ApplyOp, BackgroundAndViewFallBackToTheirDefaults) {
  PageState page;
  v1::Op bg;
  bg.mutable_set_page_background()->set_background(v1::PAGE_BACKGROUND_CHALK_GREEN_OLI);
  apply(page, bg, "t", std::nullopt);
  EXPECT_EQ(page.background, v1::PAGE_BACKGROUND_CHALK_GREEN_OLI);
  bg.mutable_set_page_background()->set_background(static_cast<v1::PageBackground>(99));
  apply(page, bg, "t", std::nullopt);
  EXPECT_EQ(page.background, v1::PAGE_BACKGROUND_PLAIN);

  v1::Op view;
  view.mutable_set_view()->mutable_view()->set_zoom(2000);
  view.mutable_set_view()->mutable_view()->set_x(-40);
  apply(page, view, "t", std::nullopt);
  ASSERT_TRUE(page.view.has_value());
  EXPECT_EQ(page.view->x(), -40);
  view.mutable_set_view()->mutable_view()->set_zoom(0);
  EXPECT_EQ(apply(page, view, "t", std::nullopt).kind, ChangeKind::View);
  EXPECT_FALSE(page.view.has_value());
}

TEST(ApplyOp, TransformTouchesAtMostThreeHundredDistinctExistingIds) {
  PageState page;
  std::vector<std::string> ids = {"missing-first"};
  for (int i = 0; i < 301; ++i) {
    auto o = objectOf("s" + std::to_string(1000 + i), v1::OBJECT_TYPE_STROKE);
    o.mutable_props()->add_points(10);
    o.mutable_props()->add_points(20);
    page.objects[o.id()] = o;
    ids.push_back(o.id());
    if (i == 0) ids.push_back(o.id());  // listed twice: moved once, counted once
  }
  const PageChange change = apply(page, transformOp(ids, 2'000'000, 2'000'000, 2'000'000), "t", std::nullopt);
  EXPECT_EQ(change.kind, ChangeKind::Transform);
  ASSERT_EQ(change.ids.size(), 300u);
  EXPECT_EQ(change.ids.front(), "s1000");
  EXPECT_EQ(page.objects.at("s1000").props().points(0), 20);
  EXPECT_EQ(page.objects.at("s1299").props().points(0), 20);
  EXPECT_EQ(page.objects.at("s1300").props().points(0), 10);
}

TEST(ApplyOp, InvalidOrEmptyTransformChangesNothing) {
  PageState page;
  auto o = objectOf("s", v1::OBJECT_TYPE_RECT);
  o.mutable_props()->mutable_box()->set_w(100);
  page.objects["s"] = o;
  EXPECT_EQ(apply(page, transformOp({"s"}, 50'000, 50'000, 49'999), "t", std::nullopt).kind, ChangeKind::None);
  EXPECT_EQ(apply(page, transformOp({"gone"}, 50'000, 50'000, 50'000), "t", std::nullopt).kind, ChangeKind::None);
  EXPECT_EQ(page.objects.at("s").props().box().w(), 100);
}

TEST(ApplyOp, TransformWritesRotationOnlyWhereStoredOrTurned) {
  PageState page;
  page.objects["rect"] = objectOf("rect", v1::OBJECT_TYPE_RECT);
  page.objects["line"] = objectOf("line", v1::OBJECT_TYPE_LINE);
  auto text = objectOf("text", v1::OBJECT_TYPE_TEXT);
  text.mutable_props()->set_rotation(-17990);
  page.objects["text"] = text;

  apply(page, transformOp({"rect", "line", "text"}, 1'000'000, 1'000'000, 1'000'000), "t", std::nullopt);
  EXPECT_FALSE(page.objects.at("rect").props().has_rotation());
  EXPECT_EQ(page.objects.at("text").props().rotation(), -17990);
  EXPECT_EQ(page.objects.at("text").props().font_size(), DEFAULT_FONT_SIZE);

  apply(page, transformOp({"rect", "line", "text"}, 1'000'000, 1'000'000, 1'000'000, -20), "t", std::nullopt);
  EXPECT_EQ(page.objects.at("rect").props().rotation(), -20);
  EXPECT_FALSE(page.objects.at("line").props().has_rotation());
  EXPECT_EQ(page.objects.at("text").props().rotation(), 17990);
}

TEST(ApplyOp, TransformLeavesAnObjectWhoseResultWouldNotFitTheWire) {
  PageState page;
  auto far = objectOf("far", v1::OBJECT_TYPE_STROKE);
  far.mutable_props()->add_points(2'000'000'000);
  far.mutable_props()->add_points(0);
  page.objects["far"] = far;
  auto near = objectOf("near", v1::OBJECT_TYPE_STROKE);
  near.mutable_props()->add_points(10);
  near.mutable_props()->add_points(0);
  page.objects["near"] = near;

  const PageChange change = apply(page, transformOp({"far", "near"}, 2'000'000, 2'000'000, 2'000'000), "t", 5);
  EXPECT_EQ(change.ids, std::vector<std::string>{"near"});
  EXPECT_EQ(page.objects.at("far").props().points(0), 2'000'000'000);
  EXPECT_EQ(page.objects.at("near").props().points(0), 20);
}

TEST(PageSnapshot, ObjectsComeInZOrderTiesByIdWithOwnersAndView) {
  PageState page;
  page.seq = 42;
  for (const auto& [id, z] : std::vector<std::pair<std::string, std::string>>{
           {"b", "k1"}, {"a", "k1"}, {"c", "k0"}, {"d", "k1z"}}) {
    auto o = objectOf(id, v1::OBJECT_TYPE_STROKE, z);
    o.set_uid("owner-" + id);
    page.objects[id] = o;
  }
  v1::PageView view;
  view.set_zoom(1500);
  page.view = view;

  const v1::PageSnapshot snap = snapshotOf(page, "page-1");
  EXPECT_EQ(snap.page_id(), "page-1");
  EXPECT_EQ(snap.seq(), 42u);
  ASSERT_EQ(snap.objects_size(), 4);
  EXPECT_EQ(snap.objects(0).id(), "c");
  EXPECT_EQ(snap.objects(1).id(), "a");
  EXPECT_EQ(snap.objects(2).id(), "b");
  EXPECT_EQ(snap.objects(3).id(), "d");
  EXPECT_EQ(snap.objects(1).uid(), "owner-a");
  EXPECT_EQ(snap.view().zoom(), 1500u);
  EXPECT_FALSE(snapshotOf(PageState{}).has_view());
}

}  // namespace
}  // namespace norvanta::collab
