#pragma once
// The checks a text box with formula runs must pass before the server takes it: a subset of
// rules that needs no LaTeX parser (sizes, braces, environments, characters).
#include <string_view>

#include "norvanta/collab/v1/op.pb.h"

namespace norvanta::server {

inline constexpr std::size_t MATH_RUN_MAX_BYTES = 4096;
inline constexpr std::size_t MATH_TEXT_MAX = 2000;  // characters (UTF-16 units) of a box with formulas
inline constexpr int MATH_NESTING_MAX = 16;

// One formula's LaTeX: at most 4 KB, braces and \begin…\end balanced and matching, nesting at
// most 16 deep, no control or format characters.
bool mathLatexValid(std::string_view latex);

// Props of a text box: every formula run valid with a non-empty plain form, and at most 2000
// characters of text when the box has a formula. Boxes without formulas always pass.
bool mathPropsValid(const norvanta::collab::v1::ObjectProps& props);

}  // namespace norvanta::server
