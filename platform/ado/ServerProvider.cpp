/*
 * Keeps the process-wide table of server providers and converts what their sessions return into
 * the engine's rows. A connection string is reduced to an upper-case key, the key selects a
 * provider, and that provider opens the session on which statements then run. Registration and
 * lookup share one mutex. The schema helpers fix the column order on which both restrictions and
 * catalogue rows depend.
 */
#include "platform/ado/ServerProvider.h"

#include <map>
#include <mutex>

#include "platform/ado/Connection.h"
#include "platform/ado/Session.h"
#include "platform/runtime/Text.h"

namespace qm::ado {
namespace {

std::mutex gMutex;
// Built at the first call, so a registration made during another file's static initialisation
// finds the map ready.
std::map<std::string, std::shared_ptr<ServerProvider>>& Providers() {
  static std::map<std::string, std::shared_ptr<ServerProvider>> providers;  // keys upper case
  return providers;
}

// "MSDAORA.1" -> "MSDAORA": the version suffix of a provider name does not choose the provider.
std::string WithoutVersion(std::string name) {
  // Each pass removes one numeric suffix: "A.2.1" becomes "A.2" and then "A". A name ending in a
  // dot, or with anything but digits after the last one, is left alone.
  for (;;) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return name;
    if (name.find_first_not_of("0123456789", dot + 1) != std::string::npos) return name;
    name.erase(dot);
  }
}

}  // namespace

void RegisterServerProvider(std::string_view name, std::shared_ptr<ServerProvider> provider) {
  std::lock_guard lock(gMutex);
  std::string key = UCase(WithoutVersion(std::string(name)));
  if (provider) Providers()[key] = std::move(provider);
  else Providers().erase(key);
}

std::shared_ptr<ServerProvider> FindServerProvider(std::string_view cs) {
  std::string driver = ConnectionStringValue(cs, "Driver");
  // A Driver takes precedence over a Provider when the string has both.
  std::string key = UCase(driver.empty() ? WithoutVersion(ConnectionStringValue(cs, "Provider")) : driver);
  if (key.empty()) return nullptr;
  std::lock_guard lock(gMutex);
  auto it = Providers().find(key);
  // The caller gets its own reference, so the provider outlives a removal from the table.
  return it == Providers().end() ? nullptr : it->second;
}

ScopedServerProvider::ScopedServerProvider(std::string_view name, std::shared_ptr<ServerProvider> provider)
    : name_(name) {
  {
    // The inner block releases the lock before RegisterServerProvider takes it again; std::mutex
    // is not recursive.
    std::lock_guard lock(gMutex);
    auto it = Providers().find(UCase(WithoutVersion(name_)));
    if (it != Providers().end()) previous_ = it->second;
  }
  RegisterServerProvider(name_, std::move(provider));
}

// When nothing was registered before, previous_ is null and the entry is removed. Nested objects
// for one name must end in reverse order, or an earlier provider is put back too soon.
ScopedServerProvider::~ScopedServerProvider() { RegisterServerProvider(name_, std::move(previous_)); }

void ServerSession::OpenSchema(int32_t, const std::vector<Variant>&, ServerRows&) {
  Raise(kErrNotSupported, "Object or provider is not capable of performing requested operation.");
}

ServerRows SchemaRowset(int32_t schema) {
  ServerRows r;
  auto text = [&](const char* n) { r.columns.push_back({n, adVarWChar, 128}); };
  text("TABLE_CATALOG");
  text("TABLE_SCHEMA");
  text("TABLE_NAME");
  if (schema == adSchemaTables) {
    text("TABLE_TYPE");
  } else if (schema == adSchemaColumns) {
    text("COLUMN_NAME");
    r.columns.push_back({"ORDINAL_POSITION", adInteger, 4});
    r.columns.push_back({"IS_NULLABLE", adBoolean, 2});
    r.columns.push_back({"DATA_TYPE", adSmallInt, 2});
    r.columns.push_back({"CHARACTER_MAXIMUM_LENGTH", adInteger, 4});
  } else {
    Raise(kErrNotSupported, "Object or provider is not capable of performing requested operation.");
  }
  return r;
}

void RestrictSchemaRows(ServerRows& rows, const std::vector<Variant>& restrictions) {
  if (restrictions.size() > rows.columns.size())
    Raise(kErrArguments,
          "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
  std::erase_if(rows.rows, [&](const std::vector<Variant>& row) {
    for (size_t k = 0; k < restrictions.size(); ++k) {
      const Variant& want = restrictions[k];
      if (want.IsEmpty() || want.IsNull()) continue;
      // A row has to meet every given restriction, and a Null cell meets none. {Empty, Empty,
      // "Orders"} keeps the rows whose third column is "orders" in any case.
      if (k >= row.size() || row[k].IsNull() || !EqualsNoCase(row[k].ToText(), want.ToText())) return true;
    }
    return false;
  });
}

namespace detail {

std::shared_ptr<ServerSession> OpenServerSession(std::string_view cs) {
  auto provider = FindServerProvider(cs);
  // Null means that the string names no registered provider; a provider that returns no session is
  // an error instead.
  if (!provider) return nullptr;
  auto session = provider->Open(cs);
  if (!session) Raise(kErrProvider, "The provider did not open a session.");
  return session;
}

void ToRows(ServerRows&& from, Rows& to) {
  to.columns.clear();
  for (const auto& c : from.columns) to.columns.push_back(ColumnMeta{c.name, c.type, c.size, {}, {}});
  to.cells.clear();
  for (auto& r : from.rows) {
    // Each row is brought to the column count, because the flat cell array is addressed by it: 2
    // rows of 4 columns must give exactly 8 cells.
    r.resize(from.columns.size());
    for (auto& v : r) to.cells.push_back(std::move(v));
  }
  to.count = from.rows.size();
}

bool ExecuteOnServer(ServerSession& server, std::string_view sql, int32_t commandType, int64_t* affected, Rows* rows) {
  ServerRows result;
  // -1 stays in place when the session does not set a count.
  int64_t n = -1;
  bool hasRows = server.Execute(sql, commandType, n, result);
  if (affected) *affected = n;
  // The result still says that there were rows when the caller passes no place for them.
  if (hasRows && rows) ToRows(std::move(result), *rows);
  return hasRows;
}

}  // namespace detail
}  // namespace qm::ado
