// Schema rowsets of a connection: from the server's catalogue, or from the database file's.
#include "platform/ado/Connection.h"
#include "platform/ado/JetSql.h"
#include "platform/ado/Recordset.h"
#include "platform/ado/ServerProvider.h"
#include "platform/ado/Session.h"
#include "platform/runtime/Text.h"

namespace qm::ado {
namespace detail {
namespace {

// SQLite gives a null pointer for a NULL value, which must not reach std::string; it becomes empty
// text.
std::string Text(sqlite3_stmt* st, int col) {
  auto t = sqlite3_column_text(st, col);
  return t ? reinterpret_cast<const char*>(t) : "";
}

}  // namespace

// SchemaRowset raises for an unsupported rowset before any source is asked. Server and file then
// fill the same columns, so the restrictions and the conversion at the end serve both.
void Session::OpenSchema(int32_t schema, const std::vector<Variant>& restrictions, Rows& rows) {
  ServerRows out = SchemaRowset(schema);
  if (server) {
    server->OpenSchema(schema, restrictions, out);
  } else {
    // Tables and views in name order, as the Jet provider lists them; the engine's own and the
    // text driver's loaded files are not shown.
    Stmt st(db,
            "SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') AND substr(name, 1, 7) <> 'sqlite_' "
            "AND substr(name, 1, 5) <> '__qm_' AND substr(name, 1, 8) <> 'qm_text_' ORDER BY lower(name)");
    // The third restriction stands for TABLE_NAME. Testing it here only saves work;
    // RestrictSchemaRows still applies all of them.
    const Variant tableRestriction = restrictions.size() > 2 ? restrictions[2] : Variant();
    while (st.Step()) {
      std::string name = Text(st.get(), 0);
      // Only the tables asked for are opened for their columns.
      if (!tableRestriction.IsEmpty() && !tableRestriction.IsNull() && !EqualsNoCase(name, tableRestriction.ToText()))
        continue;
      // The view test comes first, so a view whose name starts with MSys is still a VIEW.
      std::string type = Text(st.get(), 1) == "view"      ? "VIEW"
                         : StartsWithNoCase(name, "MSys") ? "SYSTEM TABLE"
                                                          : "TABLE";
      if (schema == adSchemaTables) {
        out.rows.push_back({Variant::Null(), Variant::Null(), Variant(name), Variant(type)});
        continue;
      }
      Stmt cols(db, "PRAGMA table_info(" + jet::QuoteIdent(name) + ")");
      while (cols.Step()) {
        ColumnType ct = ColumnTypeOf(Text(cols.get(), 2));
        // A column whose declared type yields none is listed as text of 255 characters.
        if (ct.type == adEmpty) ct = {adVarWChar, 255};
        bool text = ct.type == adVarWChar || ct.type == adLongVarWChar;
        // Values must follow the column order of SchemaRowset. table_info counts columns from 0,
        // so 1 is added for the ordinal, and its notnull flag is turned round into IS_NULLABLE.
        out.rows.push_back({Variant::Null(), Variant::Null(), Variant(name), Variant(Text(cols.get(), 1)),
                            Variant(static_cast<int64_t>(sqlite3_column_int64(cols.get(), 0) + 1)),
                            Variant(sqlite3_column_int(cols.get(), 3) == 0), Variant(static_cast<int64_t>(ct.type)),
                            text ? Variant(static_cast<int64_t>(ct.size)) : Variant::Null()});
      }
    }
  }
  RestrictSchemaRows(out, restrictions);
  ToRows(std::move(out), rows);
}

}  // namespace detail

std::shared_ptr<Recordset> Connection::OpenSchema(int32_t schema, const std::vector<Variant>& restrictions) {
  auto s = Session();
  detail::Rows rows;
  s->OpenSchema(schema, restrictions, rows);
  auto rs = std::make_shared<Recordset>();
  // weak_from_this().lock() gives null for a connection not held by a shared_ptr, where
  // shared_from_this() would throw.
  rs->Attach(std::move(rows), {}, s, weak_from_this().lock(), adLockReadOnly);
  return rs;
}

}  // namespace qm::ado
