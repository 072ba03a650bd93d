// The server's checks of formula runs.
#include <gtest/gtest.h>

#include "board_store/math_rules.h"

using namespace norvanta::server;
namespace v1 = norvanta::collab::v1;

// Each rule is pinned by a pair on both sides of its edge: 16 nested braces pass and 17 fail, and
// 4096 characters pass while 4097 fail. Escaped braces and `\left`/`\right` delimiters are not
// counted as groups. Braces and `\begin`/`\end` share one nesting order, so an environment cannot
// close while a brace opened inside it is still open. Line breaks and invisible format characters
// are refused, but accented letters such as Vietnamese ones pass.
TEST(MathRules, LatexNeedsBalancedGroupsShallowNestingAndPlainCharacters) {
  struct Case {
    const char* name;
    std::string latex;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"fraction", "\\frac{1}{2}", true},
      {"escaped braces do not count", "\\{x\\} + \\left\\{ y \\right.", true},
      {"environment", "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", true},
      {"chemistry", "\\ce{H2O}", true},
      {"unclosed brace", "\\frac{1}{2", false},
      {"stray closing brace", "x}", false},
      {"environments crossed", "\\begin{cases} { \\end{cases} }", false},
      {"environment not closed", "\\begin{aligned} x", false},
      {"environment closed by another", "\\begin{cases} x \\end{aligned}", false},
      {"16 deep", std::string(16, '{') + std::string(16, '}'), true},
      {"17 deep", std::string(17, '{') + std::string(17, '}'), false},
      {"a line break", "x\ny", false},
      {"zero-width space (format)", "x\u200By", false},
      {"right-to-left override (format)", "x\u202Ey", false},
      {"over 4 KB", std::string(4097, 'x'), false},
      {"exactly 4 KB", std::string(4096, 'x'), true},
      {"Vietnamese text", "\\text{phân số}", true},
  };
  // The case name is streamed into each expectation so that a failure says which row broke.
  for (const auto& c : cases) EXPECT_EQ(mathLatexValid(c.latex), c.valid) << c.name;
}

TEST(MathRules, BoxesWithFormulasNeedAPlainFormAndAtMost2000Characters) {
  // Builds a box whose whole plain text is `text`, with a single run that holds `runText` and the
  // formula `math`.
  const auto box = [](const std::string& text, const std::string& runText, const std::string& math) {
    v1::ObjectProps props;
    props.set_text(text);
    auto* run = props.mutable_runs()->add_items();
    run->set_text(runText);
    run->set_math(math);
    return props;
  };
  EXPECT_TRUE(mathPropsValid(box("1/2", "1/2", "\\frac12")));
  EXPECT_FALSE(mathPropsValid(box("", "", "\\frac12"))) << "empty plain form";
  // The 2000-character limit applies to the box's whole text and not to the run's text. The case
  // with 2001 characters fails even though its run is only "x".
  EXPECT_TRUE(mathPropsValid(box(std::string(2000, 'x'), "x", "x")));
  EXPECT_FALSE(mathPropsValid(box(std::string(2001, 'x'), "x", "x")));
  EXPECT_TRUE(mathPropsValid(box(std::string(3000, 'x'), std::string(3000, 'x'), ""))) << "no formula: no limit here";
}
