#pragma once
// Within platform/workbook: part names of a package as the reader and the in-place save find them.
#include <zip.h>

#include <string>

namespace qm::workbook {

// The relationships part of a part: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string RelationshipsPartOf(const std::string& part);

// The package name of a relationship's target as the relationships part of `source` names it: an
// absolute target ("/xl/styles.xml") from the package root, a relative one from source's folder,
// "." and ".." resolved ("xl/worksheets/../styles.xml" -> "xl/styles.xml"). Parts are looked up by
// LocateEntry.
std::string ResolveTarget(const std::string& source, const std::string& target);

// The index of the package entry of a part name: the entry of exactly that name, else one whose name
// differs only in case; -1 when there is none.
zip_int64_t LocateEntry(zip_t* zip, const std::string& name);

}  // namespace qm::workbook
