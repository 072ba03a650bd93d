// The shared page-application vectors that the interface's board model reads as well: every
// case's ops applied to its page must leave the same objects, in the same drawing order.
#include <gtest/gtest.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board_model/apply_op.h"
#include "board_model/normal_form.h"
#include "board_model/page_snapshot.h"

namespace norvanta::collab {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Parses protobuf's JSON form into Message; a parse error is recorded as a test failure and the
// case goes on with the returned message.
template <typename Message>
Message messageOf(const json& j) {
  Message m;
  const auto status = google::protobuf::util::JsonStringToMessage(j.dump(), &m);
  EXPECT_TRUE(status.ok()) << status.ToString() << " in " << j.dump();
  return m;
}

// Takes the enum's name or its number; absent, null or UNSPECIFIED come out as PLAIN, so a case
// need not spell out a plain background.
v1::PageBackground backgroundOf(const json& j) {
  v1::PageBackground bg = v1::PAGE_BACKGROUND_PLAIN;
  if (j.is_string()) v1::PageBackground_Parse(j.get<std::string>(), &bg);
  if (j.is_number_integer()) bg = static_cast<v1::PageBackground>(j.get<int>());
  return bg == v1::PAGE_BACKGROUND_UNSPECIFIED ? v1::PAGE_BACKGROUND_PLAIN : bg;
}

// Accepts a 64-bit number written either as a JSON string, as protobuf's JSON form does, or as a
// JSON number.
std::uint64_t seqOf(const json& j) {
  return j.is_string() ? std::stoull(j.get<std::string>()) : j.get<std::uint64_t>();
}

// No page, or a null one, starts the case from an empty PageState; objects are keyed by id, so a
// later object with the same id replaces an earlier one.
PageState pageOf(const json& c) {
  PageState page;
  if (!c.contains("page") || c.at("page").is_null()) return page;
  const json& p = c.at("page");
  if (p.contains("seq")) page.seq = seqOf(p.at("seq"));
  for (const auto& o : p.value("objects", json::array())) {
    auto object = messageOf<v1::BoardObject>(o);
    page.objects[object.id()] = object;
  }
  if (p.contains("background")) page.background = backgroundOf(p.at("background"));
  if (p.contains("view") && !p.at("view").is_null()) page.view = messageOf<v1::PageView>(p.at("view"));
  return page;
}

std::vector<fs::path> vectorFiles() {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(NORVANTA_CONFORMANCE_DIR) / "board" / "apply";
  // With an error code a missing directory just yields no files and the test skips; sorting keeps
  // the run order stable.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

void checkCase(const json& c) {
  PageState page = pageOf(c);
  for (const auto& step : c.at("steps")) {
    const auto op = messageOf<v1::Op>(step.at("op"));
    // An absent or null seq passes nullopt to apply; a missing uid passes an empty one.
    const std::optional<std::uint64_t> seq =
        step.contains("seq") && !step.at("seq").is_null() ? std::optional{seqOf(step.at("seq"))} : std::nullopt;
    apply(page, op, step.value("uid", ""), seq);
  }

  const json& expect = c.at("expect");
  // seq is checked only when the case states it, while background is always compared, against
  // PLAIN when unstated.
  if (expect.contains("seq")) {
    EXPECT_EQ(page.seq, seqOf(expect.at("seq")));
  }
  EXPECT_EQ(page.background, backgroundOf(expect.value("background", json())));
  const bool wantView = expect.contains("view") && !expect.at("view").is_null();
  // Asserted rather than expected, so a mismatch returns from checkCase before page.view is
  // dereferenced.
  ASSERT_EQ(page.view.has_value(), wantView);
  if (wantView) {
    const auto view = messageOf<v1::PageView>(expect.at("view"));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*page.view, view))
        << page.view->ShortDebugString() << " vs " << view.ShortDebugString();
  }

  std::vector<v1::BoardObject> got;
  // Both sides go through normalForm before the field-by-field comparison; the size is asserted
  // first so wanted[i] stays in range.
  for (const auto* o : inDrawingOrder(page)) got.push_back(normalForm(*o));
  const json wanted = expect.value("objects", json::array());
  ASSERT_EQ(got.size(), wanted.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto want = normalForm(messageOf<v1::BoardObject>(wanted[i]));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(got[i], want))
        << "object " << i << "\n  got  " << got[i].ShortDebugString() << "\n  want " << want.ShortDebugString();
  }
}

TEST(ApplyConformance, EveryVectorFileAgrees) {
  const auto files = vectorFiles();
  if (files.empty()) GTEST_SKIP() << "no page-application vectors yet";
  for (const auto& file : files) {
    std::ifstream in(file);
    // Parsing without exceptions marks bad JSON as discarded, which fails this file under its
    // name.
    const json doc = json::parse(in, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << file;
    ASSERT_FALSE(doc.at("cases").empty()) << file;
    for (const auto& c : doc.at("cases")) {
      // Tags each failure with the file and the case name, or "?" when the case has none.
      SCOPED_TRACE(file.filename().string() + ": " + c.value("name", "?"));
      checkCase(c);
    }
  }
}

}  // namespace
}  // namespace norvanta::collab
