#pragma once
// What the parts of the engine session (functions, password hash, reads, Execute, opening) share.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/ado/Session.h"

namespace qm::ado::detail {

inline bool IsTextType(DataType t) { return t == adVarWChar || t == adLongVarWChar; }

// A result column the statement computes without a name of its own ("Expr1000" in the reader).
bool IsUnnamedExpression(sqlite3_stmt* st, const std::string& name);

// The stored password hash; raises "not a valid database" for one this program did not write.
bool StoredPasswordHash(sqlite3* db, const std::string& source, std::string& stored);
bool PasswordMatches(const std::string& stored, std::string_view password);

// The file's owner may write it (the read-only attribute is not set).
bool OwnerWritable(const std::filesystem::path& p);

// Raises unless the database `schema` of the connection ("main" or an attached one) is one of ours:
// it holds the engine's property table. An empty file (SQLite takes it for a new database), a file
// SQLite cannot read and another program's database are "not a valid database"; a lock another
// connection keeps beyond the lock wait is "file already in use".
void CheckOwnDatabase(sqlite3* db, const std::string& schema, const std::string& source);
// Raises what CheckOwnDatabase raises for the SQLite result code `rc` of opening or reading `source`.
[[noreturn]] void RaiseUnusableDatabase(int rc, const std::string& source);

}  // namespace qm::ado::detail
