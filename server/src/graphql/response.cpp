/*
 * Writes a Response out, either as a JSON tree through toJson() or as text through dump(), which
 * produces the same layout piece by piece with errors first.
 */
#include "graphql/response.h"

namespace norvanta::graphql {

nlohmann::ordered_json Response::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (!errors.empty()) {
    auto& list = out["errors"] = nlohmann::ordered_json::array();
    for (const GraphQLError& error : errors) list.push_back(error.toJson());
  }
  if (data) out["data"] = *data;
  return out;
}

std::string Response::dump() const {
  using ordered = nlohmann::ordered_json;
  std::string out;
  // One serializer writes each value into out without indentation and replaces invalid UTF-8. The
  // braces, keys and commas around the values are added by hand.
  nlohmann::detail::serializer<ordered> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                               ordered::error_handler_t::replace);
  out += '{';
  if (!errors.empty()) {
    out += R"("errors":[)";
    for (std::size_t i = 0; i < errors.size(); ++i) {
      if (i > 0) out += ',';
      writer.dump(errors[i].toJson(), false, false, 0);
    }
    out += ']';
  }
  if (data) {
    if (!errors.empty()) out += ',';
    out += R"("data":)";
    writer.dump(*data, false, false, 0);
  }
  out += '}';
  return out;
}

}  // namespace norvanta::graphql
