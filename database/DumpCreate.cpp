/*
 * Writes tables of an Access database into a RIS dump: a default schema line, the tables with
 * their rows, then index and grant lines if asked for. RISDumpCreate checks paths and schema
 * before it opens the output. For each table it first reads the columns through an empty query,
 * then passes the rows one by one through DumpValue and the optional edit object to the writer. A
 * failure closes what is open, removes the output file and is raised again with the number of the
 * step reached.
 */
#include <algorithm>
#include <cerrno>
#include <fstream>

#include "core/FileOperations.h"
#include "database/RISWrite.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/fs/FsError.h"
#include "platform/fs/Path.h"
#include "platform/ris/Dump.h"
#include "platform/ris/Names.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Pump.h"
#include "platform/runtime/Text.h"

namespace qm::riswrite {
namespace {

// The declared RIS type of an Access column.
std::string DeclaredType(int16_t type, int32_t definedSize) {
  switch (type) {
    case 2:
    case 16:
    case 17:
    case 18: return "smallint";
    case 3:
    case 19:
    case 20:
    case 21:
    case 131: return "int";
    case 4:
    case 5:
    case 14:
    case 139: return "double";
    // A defined size of 51 becomes char(50), while 255 and above become char(240).
    default: return "char(" + std::to_string(definedSize >= 255 ? 240 : definedSize - 1) + ")";
  }
}

// A value as it goes into the dump, refused when the dump could not carry it back.
ris::Value DumpValue(const ado::Variant& v, std::string_view table, std::string_view column) {
  // Null and Empty both become a missing value, which stays distinct from an empty text.
  if (v.IsNull() || v.IsEmpty()) return std::nullopt;
  std::string text = v.ToText();
  if (ris::HoldsEndOfTableMarker(text))
    throw OwnError(
        "", "Table '%0%', column '%1%': a text holds the end-of-table marker and cannot be written to a RIS dump",
        {table, column});
  bool lossy = false;
  // Pure ASCII is the same in code page 1252, so the conversion runs only for other text. Its
  // result is dropped; only the lossy flag matters here.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    Utf8ToCp1252(text, &lossy);
  if (lossy)
    throw OwnError("", "Table '%0%', column '%1%': the text '%2%' holds a character that a RIS dump cannot carry",
                   {table, column, text});
  return text;
}

std::shared_ptr<ado::Recordset> OpenQuery(const std::string& sql, const ado::ConnectionPtr& conn) {
  auto rs = std::make_shared<ado::Recordset>();
  rs->SetCursorLocation(ado::adUseClient);
  rs->Open(sql, conn, ado::adOpenStatic, ado::adLockOptimistic, ado::adCmdText);
  return rs;
}

// Rows read at a time: few statements for a big table, little memory.
constexpr int64_t kRowsPerRead = 2000;

// The rows of a table read in blocks as the dump goes on, not all held at once.
std::shared_ptr<ado::Recordset> OpenRows(const std::string& sql, const ado::ConnectionPtr& conn) {
  auto rs = std::make_shared<ado::Recordset>();
  // A server-side keyset fetches rows as the loop moves on and can still give the record count
  // tested before MoveFirst.
  rs->SetCursorLocation(ado::adUseServer);
  rs->Open(sql, conn, ado::adOpenKeyset, ado::adLockReadOnly, ado::adCmdText);
  rs->SetCacheSize(kRowsPerRead);
  return rs;
}

}  // namespace

void RISDumpCreate(std::string_view FileName, std::string_view Schema, std::string_view MDBFile,
                   const std::vector<std::string>& TABLES, const std::optional<std::vector<std::string>>& Conditions,
                   bool CreateIndexesGrants, DumpRowEdit* edit) {
  // Goes into the error raised at the end, so it must be set before the work it numbers.
  int step = 0;
  std::ofstream out;
  std::shared_ptr<ado::Recordset> rs;
  ado::ConnectionPtr conn;
  try {
    step = 1;
    size_t slash = FileName.rfind('\\');
    // Keeps the closing backslash: "C:\out\a.dmp" gives "C:\out\".
    std::string folder(
        TrimSpaces(slash == std::string_view::npos ? std::string_view{} : FileName.substr(0, slash + 1)));
    if (!IsFileExists(folder, kExistsFolder)) throw OwnError("", "Directory: '%0%' not exists", {folder});
    step = 2;
    if (!IsFileExists(MDBFile, kExistsFile)) throw OwnError("", "Access Database: '%0%' not exists", {MDBFile});
    step = 3;
    if (TrimSpaces(Schema).empty()) throw OwnError("", "Schema name not defined");
    ris::CheckIdentifier(Schema, "Schema", "");
    step = 4;
    conn = std::make_shared<ado::Connection>();
    conn->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + ado::ConnectionStringQuote(MDBFile) + ";");
    step = 5;
    out.open(fs::ToHostPath(FileName), std::ios::binary | std::ios::trunc);
    // Opening a stream need not set errno, hence the fallback code.
    if (!out) throw fs::FsError(errno ? errno : EACCES);
    ris::DumpWriter writer(out);
    writer.Line("default schema " + std::string(Schema));
    std::vector<std::string> firstColumns;
    for (size_t i = 0; i < TABLES.size(); ++i) {
      const std::string& t = TABLES[i];
      step = 6;
      if (TrimSpaces(t).empty()) throw OwnError("", "Table name not defined");
      ris::CheckIdentifier(t, "Table", "");
      step = 7;
      // The condition is never true, so this brings the column names, types and sizes without
      // rows.
      rs = OpenQuery("SELECT * FROM [" + t + "] WHERE(1 = 0);", conn);
      std::vector<ris::Column> columns;
      std::string selectList;
      for (size_t c = 0; c < rs->FieldCount(); ++c) {
        ado::Field f = rs->Fields(c);
        ris::CheckIdentifier(f.Name(), "Column", "");
        columns.push_back({f.Name(), DeclaredType(f.Type(), f.DefinedSize()), {}});
        // Naming the columns fixes their order, so that value c of a row belongs to columns[c].
        selectList += (c ? ", [" : "[") + f.Name() + "]";
      }
      rs->Close();
      step = 8;
      std::string sql = "SELECT " + selectList + " FROM [" + t + "]";
      if (Conditions) {
        // Conditions run parallel to TABLES. For T1 with column ID and the condition ID>5 the
        // statement is "SELECT [ID] FROM [T1] WHERE ID>5;".
        if (i >= Conditions->size()) throw Error(9, std::string(kAppTitle), "Subscript out of range");
        sql += " WHERE " + (*Conditions)[i];
      }
      rs = OpenRows(sql + ";", conn);
      step = 9;
      if (edit) edit->Table(t, columns);
      writer.Table(t, columns, ris::Layout::Variable, [&](const ris::DumpWriter::RowSink& sink) {
        // MoveFirst would raise on a table without rows.
        if (rs->RecordCount() == 0) return;
        rs->MoveFirst();
        ris::Row row(columns.size());
        // Counting from 1 puts the Pump after each full block and not after the first row.
        for (size_t n = 1; !rs->Eof(); rs->MoveNext(), ++n) {
          for (size_t c = 0; c < columns.size(); ++c) row[c] = DumpValue(rs->Value(c), t, columns[c].name);
          // The edit comes before the sink, and the same row object is refilled for the next
          // record.
          if (edit) edit->Row(row);
          sink(row);
          if (n % kDumpRowsPerBlock == 0) Pump();
        }
        Pump();
      });
      // One entry per table, even when it has no columns, because the index lines below use the
      // same position in TABLES.
      firstColumns.push_back(columns.empty() ? std::string() : columns[0].name);
      rs->Close();
      rs.reset();
    }
    step = 10;
    if (edit) edit->End();
    if (CreateIndexesGrants) {
      for (size_t i = 0; i < TABLES.size(); ++i)
        writer.Line("create unique index u" + TABLES[i] + " on " + TABLES[i] + " (" + firstColumns[i] + ")");
      for (const auto& t : TABLES) writer.Line("grant select, insert, delete, update on " + t + " to PUBLIC");
    }
    writer.EndSchema();
    out.close();
    // Closing flushes the last buffered bytes, so a full disk may show only now; a failed earlier
    // write is caught here as well.
    if (out.fail()) throw fs::FsError(EIO);
  } catch (...) {
    // Captured before the cleanup, whose own errors are swallowed and must not replace it.
    Error e = CurrentError().Rethrown("RISDumpCreate", step);
    if (out.is_open()) out.close();
    try {
      if (rs && rs->State() == ado::adStateOpen) rs->Close();
      if (conn && conn->State() == ado::adStateOpen) conn->Close();
    } catch (...) {}
    // The stream is closed by now, as Windows may refuse to delete a file that is still open.
    DeleteFileA(FileName, false);
    throw e;
  }
}

}  // namespace qm::riswrite
