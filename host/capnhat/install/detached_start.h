#pragma once
// Starts a program in its own session, directly (no shell), without waiting for it: how a newly
// installed client is started once the old one has ended.
#include <optional>
#include <string>
#include <vector>

namespace norvanta::host::capnhat {

// Answers the system's error text when the program could not be started.
std::optional<std::string> startDetached(const std::string& executable, const std::vector<std::string>& arguments);

}  // namespace norvanta::host::capnhat
