// Rules about the text-style fields of ObjectProps.
#pragma once

#include <cstdint>
#include <string>

#include "norvanta/collab/v1/op.pb.h"

namespace norvanta::collab {

// Size of a text box that carries no font size.
inline constexpr std::uint32_t DEFAULT_FONT_SIZE = 30;

// Whether a box keeps its runs: at least two items, or any formula item. Fewer mean one style.
bool isMultiStyle(const v1::TextRuns& runs);

// The concatenated text of the runs equals `text`.
bool runsSpell(const v1::TextRuns& runs, const std::string& text);

// A SetProps on a TEXT object from a device that does not know bold, italic or runs: keeps the
// stored bold and italic the op does not carry, and the stored runs when the op carries none
// and they still spell the new text.
void keepTextStyle(const v1::ObjectProps& stored, v1::ObjectProps& incoming);

}  // namespace norvanta::collab
