/*
 * Checks password hashing at two levels: the key derivation alone against published results, then
 * a whole database opened with a hash written into its properties table. The second test edits the
 * file through SQLite directly, so opening it depends on the stored value and not on the password
 * it was created with.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/ado/PasswordHash.h"
#include "platform/runtime/Error.h"
#include "tests/ado/AdoTestSupport.h"

namespace qm::ado {
namespace {

using test::NewDatabase;
using test::OpenDatabase;

// Bytes are taken as unsigned so that those above 127 still give a table index from 0 to 15.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) h += {kDigits[c >> 4], kDigits[c & 15]};
  return h;
}

// Published PBKDF2-HMAC-SHA256 vectors (RFC 7914, section 11).
TEST(PasswordHash, KnownAnswers) {
  // SHA-256 yields 32 bytes, so asking for 64 also covers joining a second derived block.
  EXPECT_EQ(Hex(Pbkdf2Sha256("passwd", "salt", 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(Hex(Pbkdf2Sha256("Password", "NaCl", 80000, 64)),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

// A database whose hash was stored before (fixed salt, UTF-8 password) still opens with its password
// and only with it.
TEST(PasswordHash, AStoredHashStillOpensItsDatabase) {
  std::string path = NewDatabase("placeholder");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db,
                   "UPDATE MSysQmProperties SET value = 'pbkdf2-sha256$20000$00112233445566778899aabbccddeeff$"
                   "f468701a3ecf2f2fee5d51568c621e84fb22d583792e056f520cf72b7beeaf50' WHERE name = 'PasswordHash'",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  // An UPDATE that matches no row also returns SQLITE_OK; the change count proves the hash was
  // replaced.
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_close(db);
  EXPECT_EQ(OpenDatabase(path, "Kennwort-\xc3\xa4")->State(), adStateOpen);
  EXPECT_THROW(OpenDatabase(path, "placeholder"), Error);
}

}  // namespace
}  // namespace qm::ado
