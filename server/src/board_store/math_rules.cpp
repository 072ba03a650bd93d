/*
 * Checks the LaTeX of formula runs in text boxes without parsing it. mathLatexValid makes two
 * passes: the first decodes UTF-8 code points and refuses malformed bytes and control or format
 * characters, and the second scans bytes with a stack of open groups, so that braces and
 * \begin/\end pairs close in order and never nest deeper than MATH_NESTING_MAX. mathPropsValid
 * runs that check on each run that carries math, and it limits the box's text length only when a
 * formula is present.
 */
#include "board_store/math_rules.h"

#include <string>
#include <vector>

#include "text/utf8.h"

namespace norvanta::server {

namespace {

// Unicode general categories Cc (controls) and Cf (format characters).
bool isControlOrFormat(int32_t cp) {
  // C0 controls and the C1 block are tested as ranges first, so the table below holds only format
  // characters.
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  static constexpr std::pair<int32_t, int32_t> kFormat[] = {
      {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
      {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x202A, 0x202E},
      {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F}};
  // A linear scan, so the ranges need not be sorted.
  for (const auto& [low, high] : kFormat)
    if (cp >= low && cp <= high) return true;
  return false;
}

// The `{name}` after \begin or \end at `i`; empty when missing.
std::string_view environmentName(std::string_view latex, size_t i) {
  // For "\begin{align}" with i at the brace, close is the index of '}' and the result is "align".
  // A brace that is never closed counts as missing, the same as having no brace.
  if (i >= latex.size() || latex[i] != '{') return {};
  const size_t close = latex.find('}', i);
  if (close == std::string_view::npos) return {};
  return latex.substr(i + 1, close - i - 1);
}

}  // namespace

bool mathLatexValid(std::string_view latex) {
  // The size limit is in bytes and is applied before any decoding.
  if (latex.size() > MATH_RUN_MAX_BYTES) return false;
  for (size_t i = 0; i < latex.size();) {
    const text::CodePointRead read = text::readCodePoint(latex, i);
    if (!read.wellFormed || isControlOrFormat(static_cast<int32_t>(read.value))) return false;
    i += read.length;
  }
  // Groups open with "{" or \begin{name}; each closes with its own kind.
  std::vector<std::string> open;
  // A byte scan is enough here because the bytes of a multibyte UTF-8 sequence never equal '\\',
  // '{' or '}'.
  for (size_t i = 0; i < latex.size(); ++i) {
    const char c = latex[i];
    if (c == '\\') {
      const std::string_view rest = latex.substr(i + 1);
      const bool begin = rest.starts_with("begin");
      const bool end = rest.starts_with("end");
      if (!begin && !end) {
        ++i;  // an escaped character (\{, \}, \\) or the first letter of a command
        continue;
      }
      // nameAt is the byte after the keyword: for "\begin{x}" with i at the backslash, i + 6 is
      // the '{'.
      const size_t nameAt = i + 1 + (begin ? 5 : 3);
      const std::string_view name = environmentName(latex, nameAt);
      if (name.empty()) {
        // Resumes one byte before nameAt so that the loop's ++i lands on the first character after
        // the keyword.
        i = nameAt - 1;
        continue;  // \endgraf and the like: not an environment
      }
      if (begin) {
        // Environments are stored with a leading backslash, so they can never match a plain "{"
        // entry.
        open.push_back("\\" + std::string(name));
        if (static_cast<int>(open.size()) > MATH_NESTING_MAX) return false;
      } else {
        if (open.empty() || open.back() != "\\" + std::string(name)) return false;
        open.pop_back();
      }
      // Jumps to the name's closing brace; the loop's ++i then steps past it, so the name's own
      // braces never touch the stack.
      i = nameAt + name.size() + 1;
    } else if (c == '{') {
      open.emplace_back("{");
      if (static_cast<int>(open.size()) > MATH_NESTING_MAX) return false;
    } else if (c == '}') {
      if (open.empty() || open.back() != "{") return false;
      open.pop_back();
    }
  }
  // Any group still open makes the formula invalid.
  return open.empty();
}

bool mathPropsValid(const norvanta::collab::v1::ObjectProps& props) {
  bool anyFormula = false;
  for (const auto& run : props.runs().items()) {
    // Runs without math are plain text and are not checked.
    if (run.math().empty()) continue;
    anyFormula = true;
    // A formula run also needs a plain text form.
    if (run.text().empty() || !mathLatexValid(run.math())) return false;
  }
  // The length counts UTF-16 units over the whole box text, not just the formula runs.
  return !anyFormula || text::utf16Length(props.text()) <= MATH_TEXT_MAX;
}

}  // namespace norvanta::server
