#include "platform/ado/ServerProvider.h"

#include <map>
#include <mutex>

#include "platform/ado/Connection.h"
#include "platform/ado/Session.h"
#include "platform/runtime/Text.h"

namespace qm::ado {
namespace {

std::mutex gMutex;
std::map<std::string, std::shared_ptr<ServerProvider>>& Providers() {
  static std::map<std::string, std::shared_ptr<ServerProvider>> providers;  // keys upper case
  return providers;
}

// "MSDAORA.1" -> "MSDAORA": the version suffix of a provider name does not choose the provider.
std::string WithoutVersion(std::string name) {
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
  std::string key = UCase(driver.empty() ? WithoutVersion(ConnectionStringValue(cs, "Provider")) : driver);
  if (key.empty()) return nullptr;
  std::lock_guard lock(gMutex);
  auto it = Providers().find(key);
  return it == Providers().end() ? nullptr : it->second;
}

ScopedServerProvider::ScopedServerProvider(std::string_view name, std::shared_ptr<ServerProvider> provider)
    : name_(name) {
  {
    std::lock_guard lock(gMutex);
    auto it = Providers().find(UCase(WithoutVersion(name_)));
    if (it != Providers().end()) previous_ = it->second;
  }
  RegisterServerProvider(name_, std::move(provider));
}

ScopedServerProvider::~ScopedServerProvider() { RegisterServerProvider(name_, std::move(previous_)); }

namespace detail {

std::shared_ptr<ServerSession> OpenServerSession(std::string_view cs) {
  auto provider = FindServerProvider(cs);
  if (!provider) return nullptr;
  auto session = provider->Open(cs);
  if (!session) Raise(kErrProvider, "The provider did not open a session.");
  return session;
}

bool ExecuteOnServer(ServerSession& server, std::string_view sql, int32_t commandType, int64_t* affected, Rows* rows) {
  ServerRows result;
  int64_t n = -1;
  bool hasRows = server.Execute(sql, commandType, n, result);
  if (affected) *affected = n;
  if (hasRows && rows) {
    rows->columns.clear();
    for (const auto& c : result.columns) rows->columns.push_back(ColumnMeta{c.name, c.type, c.size, {}, {}});
    rows->cells.clear();
    for (auto& r : result.rows) {
      r.resize(result.columns.size());
      for (auto& v : r) rows->cells.push_back(std::move(v));
    }
    rows->count = result.rows.size();
  }
  return hasRows;
}

}  // namespace detail
}  // namespace qm::ado
