#pragma once
// The recorded browser offers (offers/*.sdp) and the page files next to them, for tests and the
// forwarding benchmark.
#include <fstream>
#include <sstream>
#include <string>

namespace norvanta::server::media::testing {

inline std::string readMediaFixture(const std::string& relative) {
  std::ifstream in(std::string(NORVANTA_MEDIA_FIXTURES) + "/" + relative);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `sdp` with every `key` line's value replaced.
inline std::string withAttribute(std::string sdp, const std::string& key, const std::string& value) {
  for (std::size_t at = 0; (at = sdp.find(key, at)) != std::string::npos;) {
    const auto end = sdp.find("\r\n", at);
    sdp.replace(at, end - at, key + value);
    at = at + key.size() + value.size();
  }
  return sdp;
}

}  // namespace norvanta::server::media::testing
