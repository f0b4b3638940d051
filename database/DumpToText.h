#pragma once
// One table of a RIS dump turned into a text table: a data file and the "Schema.ini" beside it,
// read afterwards through the text driver.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ris/Dump.h"

namespace qm::risread {

// The dump is read in blocks of at most the dump format's block size, each cut after its last line
// break.
inline constexpr size_t kRISDumpBlockSize = ris::kDumpBlockSize;
// The block size in use (the dump format's); tests shorten it.
inline size_t& gRISDumpBlockSize = ris::gDumpBlockSize;

// Reads the table `Table` of schema `Schema` out of the dump `DumpFileName` into a new data file
// (working folder + temporary base name + ".txt") and rewrites working folder + "Schema.ini" to
// describe it. `GetWorkDir` gives the working folder (ending in "\"); it is asked only after the
// arguments were checked. The dump is only read. State (schema and table found, quotes, blank
// runs) is carried across blocks, so no heading or value is broken by a block boundary. The rows of
// other tables and the table's own rows end at their record boundaries (ris::RecordBoundaries): a
// line of a quoted text is never taken for a heading or for the end of the table.
//
// Variable layout: fields separated by the character with code 1, quotes removed (two quotes
// inside a value are one), a run of m blanks outside quotes gives (m + 1) / 2 separators, double
// quotes doubled. The empty text ('') is written "" and a text of one double quote as " alone, so
// that the text driver reads them back as such (an empty field is NULL); a text that holds a line
// break (up to 64 KiB of output) is enclosed in double quotes, so that its row stays one record.
// Fixed layout: the row lines copied unchanged.
//
// Failures raise own errors (number 1) or platform errors with the source
// "CRIS::RISDumpParse:<step>[: <inner source>]"; both out-paths are then empty and no file of the
// call remains.
void RISDumpParse(std::string_view DumpFileName, std::string_view Schema, std::string_view Table,
                  std::string& LoadFileName, std::string& SchemaFileName, bool Replace32768With0,
                  const std::function<std::string()>& GetWorkDir);

}  // namespace qm::risread
