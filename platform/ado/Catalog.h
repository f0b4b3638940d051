#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Variant.h"

// ADOX: the structure of a database, as the Jet provider's catalogue shows it.
namespace qm::ado {

struct CatalogColumn {
  std::string name;
  DataType type = adVarWChar;
  int32_t definedSize = 0;
  bool autoIncrement = false;  // AutoNumber
};

struct CatalogIndex {
  std::string name;
  bool primaryKey = false;
  bool unique = false;
  bool clustered = false;
  int32_t indexNulls = adIndexNullsAllow;
  std::vector<std::string> columns;
};

struct CatalogTable {
  std::string name;
  std::string type = "TABLE";          // "TABLE", or "SYSTEM TABLE" for the engine's own (MSys...)
  std::vector<CatalogColumn> columns;  // in the order of the table's definition
  std::vector<CatalogIndex> indexes;
};

class Catalog {
 public:
  // The caller's connection (used while open), or a connection string the catalogue opens itself
  // and closes when it goes.
  void SetActiveConnection(const ConnectionPtr& connection);
  void SetActiveConnection(std::string_view connectionString);
  bool HasActiveConnection() const;
  const ConnectionPtr& ActiveConnection() const { return connection_; }

  // Tables in name order (read anew on each call), and one table by name (no case); 3265 when
  // there is none.
  std::vector<CatalogTable> Tables();
  CatalogTable Table(std::string_view name);

  void AppendTable(const CatalogTable& table);
  void DeleteTable(std::string_view name);
  void AppendIndex(std::string_view table, const CatalogIndex& index);
  void DeleteIndex(std::string_view table, std::string_view index);

  // Provider properties of a column: "AutoIncrement", "Seed" (the next AutoNumber value) and
  // "Increment". Setting "Seed" raises when the column is no AutoNumber column or when the
  // table already holds that value or a higher one.
  Variant ColumnProperty(std::string_view table, std::string_view column, std::string_view property);
  void SetColumnProperty(std::string_view table, std::string_view column, std::string_view property,
                         const Variant& value);

  // Creates a new database file from a Jet connection string (Data Source, Jet OLEDB:Engine Type
  // 4 or 5, Jet OLEDB:Database Password) and makes it the active connection.
  void Create(std::string_view connectionString);

 private:
  std::shared_ptr<detail::Session> Session() const;
  ConnectionPtr connection_;
};

}  // namespace qm::ado
