#pragma once
// The SQL Server management objects (SQL-DMO) as far as the system uses them: the automation
// object "SQLDMO.Application" and the name list its ListAvailableSQLServers returns. SQL-DMO is not
// installed here; an installation (in tests, a stand-in) registers a factory for the object.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/ado/Variant.h"

namespace qm::sqldmo {

inline constexpr std::string_view kApplicationProgId = "SQLDMO.Application";

// A NameList: Count names, Item indexed from 1 to Count.
class NameList {
 public:
  virtual ~NameList() = default;
  virtual int32_t Count() = 0;
  virtual ado::Variant Item(int32_t index) = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  // The SQL Servers that answer on the network.
  virtual std::shared_ptr<NameList> ListAvailableSQLServers() = 0;
};

using ApplicationFactory = std::function<std::shared_ptr<Application>()>;

// Creates "SQLDMO.Application"; without an installation raises 429 "ActiveX component can't create
// object".
std::shared_ptr<Application> CreateApplication();
// Installs (or, with an empty factory, removes) SQL-DMO; returns the factory it replaces.
ApplicationFactory SetApplicationFactory(ApplicationFactory factory);

}  // namespace qm::sqldmo
