/*
 * Decides when a text box's runs carry style, and lets keepTextStyle carry the stored bold, italic
 * and runs over into a SetProps that lacks them.
 */
#include "board_model/text_props.h"

#include <string_view>

namespace norvanta::collab {

bool isMultiStyle(const v1::TextRuns& runs) {
  if (runs.items_size() >= 2) return true;
  for (const auto& r : runs.items())
    if (!r.math().empty()) return true;
  return false;
}

bool runsSpell(const v1::TextRuns& runs, const std::string& text) {
  std::string_view rest = text;
  for (const auto& r : runs.items()) {
    // Each run must be a prefix of what is left: the runs "ab" and "c" spell "abc" but not "abcd".
    if (rest.substr(0, r.text().size()) != r.text()) return false;
    rest.remove_prefix(r.text().size());
  }
  return rest.empty();
}

void keepTextStyle(const v1::ObjectProps& stored, v1::ObjectProps& incoming) {
  // Only true is carried over; a bold or italic that the op sets, even to false, wins.
  if (!incoming.has_bold() && stored.bold()) incoming.set_bold(true);
  if (!incoming.has_italic() && stored.italic()) incoming.set_italic(true);
  // A box without text spells the empty string.
  if (!incoming.has_runs() && stored.has_runs() && isMultiStyle(stored.runs()) &&
      runsSpell(stored.runs(), incoming.text()))
    *incoming.mutable_runs() = stored.runs();
}

}  // namespace norvanta::collab
