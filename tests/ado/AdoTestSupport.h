#pragma once
#include <string>

#include "platform/ado/Catalog.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "tests/support/TestEnv.h"

namespace qm::ado::test {

// A new empty database in a fresh folder; returns its path.
inline std::string NewDatabase(const std::string& password = "") {
  auto dir = qm::test::MakeScratchDir("db");
  std::string path = (dir / "work.mdb").string();
  Catalog cat;
  std::string cs = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";";
  if (!password.empty()) cs += "Jet OLEDB:Database Password=" + ConnectionStringQuote(password) + ";";
  cat.Create(cs);
  return path;
}

inline ConnectionPtr OpenDatabase(const std::string& path, const std::string& password = "") {
  auto c = std::make_shared<Connection>();
  c->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path +
          ";Jet OLEDB:Database Password=" + ConnectionStringQuote(password) + ";");
  return c;
}

// The rows of a query as text: fields joined by "|", rows by "\n", NULL as "NULL".
inline std::string Rows(const ConnectionPtr& c, const std::string& sql) {
  auto rs = c->Execute(sql);
  if (rs->State() != adStateOpen || rs->Eof()) return "";
  std::string s = rs->GetString(-1, "|", "\n", "NULL");
  if (!s.empty()) s.pop_back();
  return s;
}

inline int32_t Exec(const ConnectionPtr& c, const std::string& sql) {
  int32_t n = 0;
  c->Execute(sql, &n);
  return n;
}

}  // namespace qm::ado::test
