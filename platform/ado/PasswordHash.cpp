/*
 * Writes, reads and checks the password entry in a database's metadata table. StorePasswordHash
 * derives a hash with a new random salt and stores both as one "$"-separated text.
 * StoredPasswordHash fetches that text and raises if it is malformed, and PasswordMatches derives
 * a hash from the salt in the text and compares the two. Writer and readers share one format and
 * one round count, so they must change together.
 */
#include "platform/ado/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/ado/SessionInternal.h"
#include "platform/runtime/Error.h"

namespace qm::ado {

std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, int rounds, size_t length) {
  // OpenSSL writes straight into this buffer, so it needs its full length first. A result other
  // than 1 raises, so a caller cannot take the zero-filled string for a hash.
  std::string out(length, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), rounds,
                        EVP_sha256(), static_cast<int>(length), reinterpret_cast<unsigned char*>(out.data())) != 1)
    Raise(kErrProvider, "The password hash could not be computed.");
  return out;
}

namespace detail {
namespace {

// IsOwnPasswordHash accepts this count only, so changing it makes entries already stored in
// databases invalid.
constexpr int kPbkdf2Rounds = 20000;

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string h;
  h.reserve(bytes.size() * 2);
  // Unsigned, because a signed char above 127 would give a negative index. Byte 0xAF gives "af",
  // high half first.
  for (unsigned char c : bytes) {
    h += kDigits[c >> 4];
    h += kDigits[c & 15];
  }
  return h;
}

// Hex digits (already checked) as bytes.
std::string FromHex(std::string_view hex) {
  auto nibble = [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
  };
  std::string b;
  // "4f" gives 4 << 4 | 15 = 79. An odd last digit would be dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b += static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
  return b;
}

bool MetaValue(sqlite3* db, const char* name, std::string& value) {
  sqlite3_stmt* st = nullptr;
  std::string sql = std::string("SELECT value FROM \"") + kMetaTable + "\" WHERE name = ?";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return false;
  }
  sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
  bool found = sqlite3_step(st) == SQLITE_ROW;
  // The text belongs to the statement, so it is copied before the finalize below.
  if (found) value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return found;
}

// "pbkdf2-sha256$rounds$salt-hex$hash-hex" split at "$".
std::vector<std::string_view> HashParts(std::string_view stored) {
  std::vector<std::string_view> parts;
  size_t b = 0;
  // The parts are views into stored, which must outlive them. Text after the last "$" is added
  // below the loop, so an empty string gives one empty part.
  for (size_t e; (e = stored.find('$', b)) != std::string_view::npos; b = e + 1)
    parts.push_back(stored.substr(b, e - b));
  parts.push_back(stored.substr(b));
  return parts;
}

// "pbkdf2-sha256$rounds$salt-hex$hash-hex" as StorePasswordHash writes it. Another round count is
// not ours: a file could name billions of rounds and hold the opening for minutes.
bool IsOwnPasswordHash(const std::string& stored) {
  auto parts = HashParts(stored);
  auto hex = [](std::string_view h, size_t size) {
    return h.size() == size &&
           std::all_of(h.begin(), h.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  };
  // 32 digits are the 16 salt bytes and 64 the 32 hash bytes.
  return parts.size() == 4 && parts[0] == "pbkdf2-sha256" && parts[1] == std::to_string(kPbkdf2Rounds) &&
         hex(parts[2], 32) && hex(parts[3], 64);
}

}  // namespace

// False means that no entry was found; an entry of the wrong shape raises instead.
bool StoredPasswordHash(sqlite3* db, const std::string& source, std::string& stored) {
  if (!MetaValue(db, "PasswordHash", stored)) return false;
  if (!IsOwnPasswordHash(stored)) Raise(kErrProvider, "'" + source + "' is not a valid database.");
  return true;
}

bool PasswordMatches(const std::string& stored, std::string_view password) {
  if (!IsOwnPasswordHash(stored)) return false;
  auto parts = HashParts(stored);
  std::string want = FromHex(parts[3]);
  std::string got = Pbkdf2Sha256(password, FromHex(parts[2]), kPbkdf2Rounds, want.size());
  // Takes the same time wherever the bytes differ. Both strings have want.size() bytes, as got was
  // derived at that length.
  return CRYPTO_memcmp(got.data(), want.data(), want.size()) == 0;
}

void StorePasswordHash(sqlite3* db, std::string_view password) {
  std::string create =
      std::string("CREATE TABLE IF NOT EXISTS \"") + kMetaTable + "\" (name TEXT PRIMARY KEY, value TEXT)";
  sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
  if (password.empty()) {
    std::string del = std::string("DELETE FROM \"") + kMetaTable + "\" WHERE name = 'PasswordHash'";
    sqlite3_exec(db, del.c_str(), nullptr, nullptr, nullptr);
    return;
  }
  std::string salt(16, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
    Raise(kErrProvider, "The password hash could not be computed.");
  std::string value = "pbkdf2-sha256$" + std::to_string(kPbkdf2Rounds) + "$" + ToHex(salt) + "$" +
                      ToHex(Pbkdf2Sha256(password, salt, kPbkdf2Rounds));
  // name is the primary key, so a new password replaces the previous entry instead of adding a
  // second.
  Stmt st(db, std::string("INSERT OR REPLACE INTO \"") + kMetaTable + "\" (name, value) VALUES ('PasswordHash', ?)");
  st.Bind(1, Variant(value));
  st.Step();
}

}  // namespace detail
}  // namespace qm::ado
