#pragma once
// Password storage: argon2id hashes in libsodium's string format (salt and cost included).
#include <string>
#include <string_view>

namespace norvanta::server {

std::string hashPassword(std::string_view password);
bool verifyPassword(const std::string& hash, std::string_view password);

}  // namespace norvanta::server
