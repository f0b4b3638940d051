// The workbook reader and the spreadsheet tables on any worksheet: the input is the sheet's XML inside a workbook of
// one sheet, or (when it starts with the zip signature) the whole workbook file.
#include <sqlite3.h>
#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/TempFile.h"
#include "platform/ado/Session.h"
#include "platform/runtime/Error.h"
#include "platform/workbook/WorkbookReader.h"

namespace {

const std::filesystem::path& File() {
  static const std::filesystem::path file = FuzzTempFile("Fuzz.xls");
  return file;
}

// The entry's bytes stay with the caller until the archive is closed or discarded.
void Add(zip_t* z, const char* name, const std::string& text) {
  zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
  if (src && zip_file_add(z, name, src, ZIP_FL_OVERWRITE) < 0) zip_source_free(src);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::filesystem::remove(File());
  if (input.rfind("PK\x03\x04", 0) == 0) {
    std::ofstream(File(), std::ios::binary) << input;
  } else {
    int err = 0;
    zip_t* z = zip_open(File().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return 0;
    static const std::string workbook =
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Sheet1\" r:id=\"rId1\"/></sheets></workbook>";
    static const std::string rels =
        "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    static const std::string strings = "<sst><si><t>Name</t></si><si><t>name</t></si><si><r><t>rich</t></r></si></sst>";
    Add(z, "xl/workbook.xml", workbook);
    Add(z, "xl/_rels/workbook.xml.rels", rels);
    Add(z, "xl/sharedStrings.xml", strings);
    Add(z, "xl/worksheets/sheet1.xml", input);
    if (zip_close(z) != 0) {
      zip_discard(z);
      return 0;
    }
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
  qm::ado::detail::RegisterFunctions(db);
  try {
    qm::ado::detail::LoadWorkbook(db, File(), true);
  } catch (const qm::Error&) {}
  sqlite3_close(db);
  // The whole reader too: styles, drawings and page setup of what the tables leave aside.
  try {
    std::vector<std::string> leftOut;
    qm::workbook::ReadWorkbook(File(), &leftOut);
  } catch (const qm::Error&) {}
  return 0;
}
