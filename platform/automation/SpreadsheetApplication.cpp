// The spreadsheet stand-in: application, workbooks and the sheets collection.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>

#include "platform/automation/SpreadsheetInternal.h"
#include "platform/automation/SpreadsheetLegacy.h"
#include "platform/fs/Path.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
#include "platform/workbook/WorkbookReader.h"

namespace qm::automation {

namespace {
// Excel's default palette, indexes 1 to 56.
constexpr std::array<uint32_t, 56> kPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};
}  // namespace

// Returns none for an index outside 1 to 56, which lets the caller refuse it. The array counts
// from 0, so index 3 reads element 2 and gives 0xFF0000.
std::optional<uint32_t> PaletteColor(int32_t colorIndex) {
  if (colorIndex < 1 || colorIndex > static_cast<int32_t>(kPalette.size())) return std::nullopt;
  return kPalette[static_cast<size_t>(colorIndex - 1)];
}

// Only the low 24 bits are compared, so a top byte in rgb does not matter. The palette holds some
// colors twice and the search stops at the first: 0xFF00FF stands at 7 and 26, so a fill set with
// index 26 reads back as 7.
std::optional<int32_t> PaletteIndex(uint32_t rgb) {
  auto it = std::find(kPalette.begin(), kPalette.end(), rgb & 0xFFFFFF);
  if (it == kPalette.end()) return std::nullopt;
  return static_cast<int32_t>(it - kPalette.begin()) + 1;
}

namespace sheetapp {

// The order decides the error: Quit also marks the workbooks closed, so testing quit first makes
// objects of an ended instance report the missing server and not a closed workbook. A context with
// a sheet must have its workbook too, since SheetIndex reads it.
void Context::Alive() const {
  if (app->quit) throw Error(kErrServerGone, "", "The remote server machine does not exist or is unavailable");
  if (book && book->closed) throw Error(kErrDisconnected, "", "Automation error: the workbook is closed");
  if (sheet && SheetIndex() == book->book.sheets.size())
    throw Error(kErrDisconnected, "", "Automation error: the sheet is deleted");
}

// Gives the number of sheets when the sheet is not in the list, which is how Alive recognizes a
// deleted one. The position is searched anew on each call because adding and deleting sheets moves
// the others.
size_t Context::SheetIndex() const {
  const auto& sheets = book->book.sheets;
  return static_cast<size_t>(std::find(sheets.begin(), sheets.end(), sheet) - sheets.begin());
}

// Keeps pointers into args and named instead of copies, so a Params must not outlive the call it
// was built for. The order of names fixes the index under which the members read each argument.
Params::Params(const Args& args, const NamedArgs& named, std::initializer_list<const char*> names)
    : values_(names.size(), nullptr) {
  if (args.size() > names.size())
    throw Error(kErrArgumentCount, "", "Wrong number of arguments or invalid property assignment");
  // An Empty argument leaves its slot null, so members see one that was skipped and one that was
  // never passed in the same way.
  for (size_t i = 0; i < args.size(); ++i)
    if (!std::holds_alternative<std::monostate>(args[i])) values_[i] = &args[i];
  for (const NamedArg& n : named) {
    auto it = std::find_if(names.begin(), names.end(), [&](const char* p) { return EqualsNoCase(p, n.name); });
    if (it == names.end()) throw Error(kErrNamedArgNotFound, "", "Named argument not found");
    if (!std::holds_alternative<std::monostate>(n.value)) values_[static_cast<size_t>(it - names.begin())] = &n.value;
  }
}

bool Is(const std::string& member, const char* name) { return EqualsNoCase(member, name); }

void NoMember() { throw Error(kErrNoMember, "", "Object doesn't support this property or method"); }

void Fail(const std::string& description) { throw Error(kErrApplication, "", description); }

// Lets a call such as Worksheets(2) work in one step: without arguments the collection itself is
// the result, otherwise its Item is called with them.
Value ItemOf(const ObjectPtr& object, const Args& args) {
  if (args.empty()) return object;
  return object->Call("Item", args);
}

// The Object is only the outer handle; the Dispatch inside is what WorksheetContext and the range
// members cast back to their own classes.
ObjectPtr Wrap(std::shared_ptr<Dispatch> impl) { return std::make_shared<Object>(kSpreadsheetProgId, std::move(impl)); }

// The sheet is returned but not inserted, which is left to the caller. The counter only goes up,
// so the name of a deleted sheet does not come back. In a workbook read with Sheet1 to Sheet3 the
// counter starts at 0, passes the three taken names and gives Sheet4.
std::shared_ptr<workbook::Sheet> NewSheet(BookState& book) {
  for (;;) {
    std::string name = "Sheet" + std::to_string(++book.sheetCounter);
    bool taken = std::any_of(book.book.sheets.begin(), book.book.sheets.end(),
                             [&](const auto& s) { return EqualsNoCase(s->name, name); });
    if (!taken) return std::make_shared<workbook::Sheet>(name);
  }
}

namespace {

// The position an Item argument names among `count` items (from 1, or by name); 9 when none.
size_t ItemIndex(const Value& v, size_t count, const std::function<std::string(size_t)>& nameAt) {
  // A string is taken as a name even when it looks like a number: "2" looks for an item called 2,
  // not for the second one.
  if (auto s = std::get_if<std::string>(&v)) {
    for (size_t i = 0; i < count; ++i)
      if (EqualsNoCase(nameAt(i), *s)) return i;
    throw Error(kErrSubscript, "", "Subscript out of range");
  }
  int32_t n = ToLong(v);
  if (n < 1 || static_cast<size_t>(n) > count) throw Error(kErrSubscript, "", "Subscript out of range");
  // Callers count from 1 and the lists from 0; the range check before this keeps the subtraction
  // from wrapping.
  return static_cast<size_t>(n - 1);
}

// ---- sheets of a workbook --------------------------------------------------------------------

class Worksheets : public Dispatch {
 public:
  explicit Worksheets(Context c) : c_(std::move(c)) {}

  Value Invoke(const std::string& member, const Args& args, const NamedArgs& named) override {
    c_.Alive();
    auto& sheets = c_.book->book.sheets;
    if (Is(member, "Count")) {
      Params p(args, named, {});
      return static_cast<int32_t>(sheets.size());
    }
    if (Is(member, "Item")) {
      Params p(args, named, {"Index"});
      if (!p[0]) throw Error(kErrArgumentCount, "", "Argument not optional");
      size_t i = ItemIndex(*p[0], sheets.size(), [&](size_t k) { return sheets[k]->name; });
      // The new context shares the sheet pointer and stores no position, so the object stays with
      // its sheet when others are added or deleted around it.
      return NewWorksheet(Context{c_.app, c_.book, sheets[i]});
    }
    if (Is(member, "Add")) return Add(Params(args, named, {"Before", "After", "Count", "Type"}));
    NoMember();
  }

 private:
  Value Add(const Params& p) {
    auto& book = *c_.book;
    auto& sheets = book.book.sheets;
    // Before and After exclude each other, and all of these checks come before the first
    // insertion, so a refused call leaves the workbook as it was.
    if (p[0] && p[1]) Fail("Method 'Add' of object 'Sheets' failed");
    if (p[3] && ToLong(*p[3]) != kXlWorksheet) Fail("Method 'Add' of object 'Sheets' failed");
    int32_t count = p[2] ? ToLong(*p[2]) : 1;
    if (count < 1) Fail("Method 'Add' of object 'Sheets' failed");
    size_t at = book.book.activeSheet;  // before the active sheet unless told otherwise
    for (int k : {0, 1}) {
      if (!p[k]) continue;
      const Context* other = WorksheetContext(*p[k]);
      // The position must come from a worksheet of this same workbook, as an index into another
      // one would mean nothing here.
      if (!other || other->book != c_.book) Fail("Method 'Add' of object 'Sheets' failed");
      other->Alive();
      // Inserting at an index puts the sheet in front of the one there, so After needs one more:
      // after the sheet at index 1 means inserting at 2.
      at = other->SheetIndex() + (k == 1 ? 1 : 0);
    }
    std::shared_ptr<workbook::Sheet> added;
    // Each sheet goes in at the same position and pushes the earlier ones to the right. With Count
    // 2 at index 0, Sheet4 goes in first and Sheet5 then lands before it, so the last one made
    // becomes active and is returned.
    for (int32_t i = 0; i < count; ++i) {
      added = NewSheet(book);
      sheets.insert(sheets.begin() + static_cast<std::ptrdiff_t>(at), added);
    }
    book.book.activeSheet = at;
    return NewWorksheet(Context{c_.app, c_.book, sheets[at]});
  }

  Context c_;
};

// ---- a workbook ------------------------------------------------------------------------------

// Writes the workbook to the Windows path; 1004 when it cannot.
void SaveBook(const Context& c, const std::string& windowsPath, bool replaceWithoutAsking) {
  if (IsBlank(windowsPath)) Fail("Method 'SaveAs' of object '_Workbook' failed: no file name");
  std::filesystem::path host = fs::ToHostPath(windowsPath);
  // The error code overload keeps exists from throwing; if the check itself fails the file counts
  // as absent and the write below decides.
  std::error_code ec;
  // With alerts on, the question whether to replace a file is answered No: nobody sees it.
  if (!replaceWithoutAsking && c.app->displayAlerts && std::filesystem::exists(host, ec))
    Fail("A file named '" + windowsPath + "' already exists in this location; it was not replaced");
  try {
    // A workbook opened from a file keeps what it holds beyond the model: the changes go into its
    // package, as long as they are changes the package takes in place.
    const BookState& b = *c.book;
    // The lists hold pointers, so they are equal only while the same sheets stand in the same
    // order; an added, deleted or moved sheet leads to a newly written workbook. The test of
    // opened comes first because it is null for workbooks made by Add.
    if (b.opened && b.book.sheets == b.openedSheets && workbook::InPlaceBlocker(*b.opened, b.book).empty())
      workbook::SaveIntoPackage(*b.opened, b.book, host);
    else
      workbook::WriteWorkbook(b.book, host);
  } catch (const Error& e) {
    Fail("Cannot save '" + windowsPath + "': " + e.Description());
  }
  // Set only after the write succeeded, so a failed SaveAs leaves the workbook on its former file.
  // From here on Save writes to this path and the workbook goes by its file name.
  c.book->path = windowsPath;
}

class WorkbookObject : public Dispatch {
 public:
  explicit WorkbookObject(Context c) : c_(std::move(c)) {}

  Value Invoke(const std::string& member, const Args& args, const NamedArgs& named) override {
    c_.Alive();
    if (Is(member, "Worksheets")) return ItemOf(Wrap(std::make_shared<Worksheets>(c_)), args);
    if (Is(member, "SaveAs")) {
      Params p(args, named, {"Filename"});
      if (!p[0]) throw Error(kErrArgumentCount, "", "Argument not optional");
      SaveBook(c_, ValueText(*p[0]), false);
      return Value();
    }
    if (Is(member, "Save")) {
      Params p(args, named, {});
      // Only SaveAs, Open or a Close with a file name give a workbook its path.
      if (c_.book->path.empty()) Fail("Method 'Save' of object '_Workbook' failed: the workbook has no file yet");
      SaveBook(c_, c_.book->path, true);
      return Value();
    }
    if (Is(member, "Close")) {
      Params p(args, named, {"SaveChanges", "Filename"});
      // Without SaveChanges nothing is saved: the question Excel would ask is never seen.
      if (p[0] && ToBool(*p[0])) {
        // A given Filename wins over the workbook's own path and does not replace an existing file
        // while alerts are on; saving to the own path always may.
        if (p[1]) SaveBook(c_, ValueText(*p[1]), false);
        else if (c_.book->path.empty())
          Fail("Method 'Close' of object '_Workbook' failed: the workbook has no file yet");
        else SaveBook(c_, c_.book->path, true);
      }
      auto& books = c_.app->books;
      // Reached only when no save above failed, so a workbook that could not be saved stays open.
      books.erase(std::remove(books.begin(), books.end(), c_.book), books.end());
      // The state is shared by all objects of this workbook, so the flag makes their next call
      // fail in Alive, while their pointers keep the memory valid.
      c_.book->closed = true;
      return Value();
    }
    NoMember();
  }

 private:
  Context c_;
};

// ---- the workbooks of the instance -----------------------------------------------------------

class Workbooks : public Dispatch {
 public:
  explicit Workbooks(std::shared_ptr<AppState> app) : app_(std::move(app)) {}

  Value Invoke(const std::string& member, const Args& args, const NamedArgs& named) override {
    // A context without workbook and sheet, so only Quit can make this check fail.
    Context{app_}.Alive();
    auto& books = app_->books;
    if (Is(member, "Count")) {
      Params p(args, named, {});
      return static_cast<int32_t>(books.size());
    }
    if (Is(member, "Item")) {
      Params p(args, named, {"Index"});
      if (!p[0]) throw Error(kErrArgumentCount, "", "Argument not optional");
      size_t i = ItemIndex(*p[0], books.size(), [&](size_t k) { return BookName(*books[k]); });
      return Wrap(std::make_shared<WorkbookObject>(Context{app_, books[i]}));
    }
    if (Is(member, "Add")) {
      Params p(args, named, {"Template"});
      int32_t sheets = app_->sheetsInNewWorkbook;
      if (p[0]) {
        // The string test comes first so that a template's file name is refused as such and not
        // converted to a number.
        if (!std::holds_alternative<std::string>(*p[0]) && ToLong(*p[0]) == kXlWorksheet) sheets = 1;
        else Fail("Method 'Add' of object 'Workbooks' failed: templates are not supported");
      }
      auto book = std::make_shared<BookState>();
      // The path stays empty, which makes BookName use this name and Save refuse until there is a
      // file.
      book->name = "Book" + std::to_string(++app_->bookCounter);
      for (int32_t i = 0; i < sheets; ++i) book->book.sheets.push_back(NewSheet(*book));
      books.push_back(book);
      return Wrap(std::make_shared<WorkbookObject>(Context{app_, book}));
    }
    if (Is(member, "Open")) return Open(Params(args, named, {"Filename", "UpdateLinks", "ReadOnly"}));
    NoMember();
  }

 private:
  // A workbook file of any name whose content is the workbook format.
  Value Open(const Params& p) {
    if (!p[0]) throw Error(kErrArgumentCount, "", "Argument not optional");
    const std::string path = ValueText(*p[0]);
    auto book = std::make_shared<BookState>();
    book->path = path;
    // Only file names are compared, not folders: plan.xls from two folders cannot be open
    // together. The check runs before any reading or conversion, so a clash costs nothing.
    for (const auto& open : app_->books)
      if (EqualsNoCase(BookName(*open), BookName(*book)))
        Fail("A document with the name '" + BookName(*book) +
             "' is already open. You cannot open two documents with the same name.");
    const std::filesystem::path host = fs::ToHostPath(path);
    std::filesystem::path read = host;
    // Declared outside the try because the conversion's folder is removed with this object, and
    // the converted file must exist while it is read.
    std::optional<ConvertedWorkbook> converted;
    try {
      // A legacy binary workbook is opened as LibreOffice converts it; it is saved as a package.
      if (workbook::IsLegacyBinaryWorkbook(host)) read = converted.emplace(host, path).File();
      book->opened = workbook::ReadWorkbookPackage(read, book->book);
      // A copy of the list of pointers; SaveBook compares it with the current list to see whether
      // sheets were added, removed or moved.
      book->openedSheets = book->book.sheets;
    } catch (const Error& e) {
      // Failures of the conversion already carry this number and the Windows path, so they pass
      // unchanged.
      if (e.Number() == kErrApplication) throw;
      if (e.Number() == workbook::kErrFileNotFound)
        Fail("'" + path +
             "' could not be found. Check the spelling of the file name, and verify that the file "
             "location is correct.");
      // The reader names the host file; the caller knows the file by its Windows path.
      std::string why = e.Description();
      if (size_t at = why.find(read.string()); at != std::string::npos) why.replace(at, read.string().size(), path);
      Fail(e.Number() == workbook::kErrNotAWorkbook ? why : "Cannot open '" + path + "': " + why);
    }
    if (book->book.sheets.empty()) Fail("'" + path + "' holds no worksheet");
    book->name = BookName(*book);
    // Added only after everything succeeded, so a failed Open leaves the list of workbooks
    // untouched.
    app_->books.push_back(book);
    return Wrap(std::make_shared<WorkbookObject>(Context{app_, book}));
  }

  // A saved workbook goes by its file name.
  static std::string BookName(const BookState& b) {
    // Cuts after the last separator of either kind: C:\data\plan.xls gives plan.xls, and a path
    // without a separator is the name itself.
    if (b.path.empty()) return b.name;
    size_t cut = b.path.find_last_of("\\/");
    return cut == std::string::npos ? b.path : b.path.substr(cut + 1);
  }

  std::shared_ptr<AppState> app_;
};

// ---- the application -------------------------------------------------------------------------

class Application : public Dispatch {
 public:
  // Each application starts with a state of its own, so workbooks, counters and settings are not
  // shared between instances.
  Application() : app_(std::make_shared<AppState>()) {}

  Value Invoke(const std::string& member, const Args& args, const NamedArgs& named) override {
    Context{app_}.Alive();
    if (Is(member, "Workbooks")) return ItemOf(Wrap(std::make_shared<Workbooks>(app_)), args);
    // The members below take no arguments, so one check serves them all; Workbooks is handled
    // before it because its arguments go on to Item.
    Params none(args, named, {});
    if (Is(member, "DisplayAlerts")) return app_->displayAlerts;
    if (Is(member, "Visible")) return app_->visible;
    if (Is(member, "SheetsInNewWorkbook")) return app_->sheetsInNewWorkbook;
    if (Is(member, "Quit")) {
      // Nothing is saved. The flags reach objects the caller still holds, which clearing the list
      // alone would not.
      for (auto& b : app_->books) b->closed = true;
      app_->books.clear();
      app_->quit = true;
      return Value();
    }
    NoMember();
  }

  void Put(const std::string& member, const Args& args, const Value& value) override {
    Context{app_}.Alive();
    if (!args.empty()) throw Error(kErrArgumentCount, "", "Wrong number of arguments or invalid property assignment");
    if (Is(member, "DisplayAlerts")) {
      app_->displayAlerts = ToBool(value);
    } else if (Is(member, "Visible")) {
      app_->visible = ToBool(value);  // kept, never shown
    } else if (Is(member, "SheetsInNewWorkbook")) {
      int32_t n = ToLong(value);
      // Checked before it is stored, so Workbooks.Add can rely on at least one sheet.
      if (n < 1 || n > 255) Fail("Unable to set the SheetsInNewWorkbook property of the Application class");
      app_->sheetsInNewWorkbook = n;
    } else {
      NoMember();
    }
  }

 private:
  std::shared_ptr<AppState> app_;
};

}  // namespace
}  // namespace sheetapp

ObjectPtr NewSpreadsheetApplication() { return sheetapp::Wrap(std::make_shared<sheetapp::Application>()); }

// Hands over the function and not an instance; every call of it makes a new Application with its
// own state.
void RegisterSpreadsheetClasses() { ProvideInprocClass(kSpreadsheetProgId, NewSpreadsheetApplication); }

}  // namespace qm::automation
