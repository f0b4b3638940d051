#pragma once
// PBKDF2-HMAC-SHA256, the key derivation behind the password hash of our database files.
#include <cstddef>
#include <string>
#include <string_view>

namespace qm::ado {

// `length` bytes derived from password and salt in `rounds` rounds.
std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, int rounds, size_t length = 32);

}  // namespace qm::ado
