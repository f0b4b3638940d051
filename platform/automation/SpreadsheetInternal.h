#pragma once
// The spreadsheet stand-in's state and the pieces its two object files share.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/Automation.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/workbook/Address.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookPackage.h"

namespace qm::automation::sheetapp {

inline constexpr int32_t kErrSubscript = 9;        // subscript out of range
inline constexpr int32_t kErrArgumentCount = 450;  // wrong number of arguments
inline constexpr int32_t kErrApplication = 1004;   // the application's own failures
inline constexpr int32_t kErrDisconnected = 440;   // an object whose workbook or sheet is gone
inline constexpr workbook::Grid kGrid{kSpreadsheetRows, kSpreadsheetColumns};

struct BookState {
  workbook::Workbook book;
  std::string name;  // "Book<n>" until it is saved
  std::string path;  // the Windows path it was saved to, "" before
  int32_t sheetCounter = 0;
  bool closed = false;
  // A workbook opened from a file: its package, and its sheets as they were, so that saving
  // writes the changes into the package instead of a new one.
  std::shared_ptr<const workbook::OpenedPackage> opened;
  std::vector<std::shared_ptr<workbook::Sheet>> openedSheets;
};

struct AppState {
  bool quit = false;
  bool displayAlerts = true;
  bool visible = false;
  int32_t sheetsInNewWorkbook = 3;
  int32_t bookCounter = 0;
  std::vector<std::shared_ptr<BookState>> books;
};

// What every object of an instance holds: the instance, and its workbook and sheet where it has them.
struct Context {
  explicit Context(std::shared_ptr<AppState> a, std::shared_ptr<BookState> b = nullptr,
                   std::shared_ptr<workbook::Sheet> s = nullptr)
      : app(std::move(a)), book(std::move(b)), sheet(std::move(s)) {}
  std::shared_ptr<AppState> app;
  std::shared_ptr<BookState> book;
  std::shared_ptr<workbook::Sheet> sheet;
  // Raises 462 after Quit, 440 when the workbook is closed or the sheet deleted.
  void Alive() const;
  // The sheet's position in its workbook.
  size_t SheetIndex() const;
};

// A range, its rows or its columns (what Count, Item and AutoFit go by).
enum class RangeKind { kCells, kRows, kColumns };

// The arguments of a member by position and by name. A name the member lacks gives 448, too many
// arguments 450. Empty counts as missing.
class Params {
 public:
  Params(const Args& args, const NamedArgs& named, std::initializer_list<const char*> names);
  const Value* operator[](size_t i) const { return i < values_.size() && values_[i] ? values_[i] : nullptr; }

 private:
  std::vector<const Value*> values_;
};

bool Is(const std::string& member, const char* name);
[[noreturn]] void NoMember();
[[noreturn]] void Fail(const std::string& description);  // 1004
// The value a member with extra arguments gives: its object's default member applied to them.
Value ItemOf(const ObjectPtr& object, const Args& args);
ObjectPtr Wrap(std::shared_ptr<Dispatch> impl);

ObjectPtr NewWorksheet(const Context& c);
ObjectPtr NewRange(const Context& c, const workbook::Area& area, RangeKind kind = RangeKind::kCells);
// The context of a worksheet object of this stand-in, none for any other value.
const Context* WorksheetContext(const Value& v);
// A new sheet named "Sheet<n>", n counted per workbook past every name taken.
std::shared_ptr<workbook::Sheet> NewSheet(BookState& book);

}  // namespace qm::automation::sheetapp
