/*
 * Creates the automation object through one process-wide factory, and raises 429 when no factory
 * is set or it yields nothing.
 */
#include "platform/ado/SqlDmo.h"

#include "platform/runtime/Error.h"

namespace qm::sqldmo {
namespace {
ApplicationFactory& Factory() {
  static ApplicationFactory factory;
  return factory;
}
}  // namespace

std::shared_ptr<Application> CreateApplication() {
  std::shared_ptr<Application> app;
  if (Factory()) app = Factory()();
  if (!app) throw Error(429, std::string(kAppTitle), "ActiveX component can't create object");
  return app;
}

ApplicationFactory SetApplicationFactory(ApplicationFactory factory) {
  // After the swap the parameter holds the former factory.
  std::swap(Factory(), factory);
  return factory;
}

}  // namespace qm::sqldmo
