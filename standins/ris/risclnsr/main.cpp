// risclnsr SCHEMA: cleans a schema (drops the grants of tables that no longer exist, rebuilds
// the database file). Says "successfully" when it worked.
#include <cstdio>

#include "standins/ris/common/Tool.h"
#include "platform/runtime/HelpRequest.h"

using namespace qm::ristool;

// Deletes grant rows whose table or view is gone, then rebuilds the schema's database file with
// VACUUM. The delete has to be committed first, since SQLite refuses VACUUM inside a transaction;
// it runs without BEGIN and so commits by itself, and it stays done even if the rebuild then
// fails.
int main(int argc, char** argv) {
  if (qm::IsHelpRequest(argc, argv)) {
    std::printf(
        "usage: risclnsr SCHEMA\n"
        "Cleans a schema: drops the grants of tables that no longer exist and rebuilds its database.\n"
        "Exit code 1 after an error.\n");
    return 0;
  }
  Output out;
  out.Line("risclnsr: RIS schema clean-up utility");
  int rc = 0;
  if (StartFault("risclnsr", out, rc)) return out.Flush() ? rc : 1;
  std::string schema = argc > 1 ? argv[1] : "";
  try {
    if (argc != 2) throw RisError("RIS_E_SYNTAX_ERROR", "Usage: risclnsr SCHEMA");
    Db db(schema);
    long removed = 0;
    // This query only probes for the grant table. When it fails, the delete is skipped and the
    // count stays 0.
    if (sqlite3_exec(db.get(), ("SELECT 1 FROM " + std::string(kGrantTable) + " LIMIT 1").c_str(), nullptr, nullptr,
                     nullptr) == SQLITE_OK) {
      db.Exec("DELETE FROM " + std::string(kGrantTable) +
              " WHERE table_name NOT IN (SELECT lower(name) FROM sqlite_master WHERE type IN ('table', 'view'))");
      // Must be read right after the DELETE, before another statement changes the count.
      removed = sqlite3_changes(db.get());
    }
    db.AllowMaintenance();
    db.Exec("VACUUM");
    out.Line(std::to_string(removed) + " stale grant(s) removed.");
    out.Line("Schema " + LCase(schema) + " cleaned successfully.");
  } catch (const RisError& e) {
    out.Error(e.code, e.what());
    out.Line("Clean-up of schema " + schema + " was unsuccessful.");
    rc = 1;
  } catch (const std::exception& e) {
    out.Error("RIS_E_INTERNAL", e.what());
    out.Line("Clean-up of schema " + schema + " was unsuccessful.");
    rc = 1;
  }
  if (!out.Flush()) rc = 1;
  return rc;
}
