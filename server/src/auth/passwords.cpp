/*
 * Hashes passwords with libsodium's argon2id at its interactive cost and checks them against
 * stored hash strings. Each call runs sodium_init first, which is harmless to repeat.
 */
#include "auth/passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace norvanta::server {

std::string hashPassword(std::string_view password) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium unavailable");
  char out[crypto_pwhash_STRBYTES];
  // The output is a NUL-terminated string that fits in crypto_pwhash_STRBYTES and holds the
  // algorithm, cost, salt and hash. That is why returning `out` yields the whole stored form.
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("out of memory while hashing a password");
  }
  return out;
}

bool verifyPassword(const std::string& hash, std::string_view password) {
  // If libsodium cannot start, no password ever verifies.
  if (sodium_init() < 0) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace norvanta::server
