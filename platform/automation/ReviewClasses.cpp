/*
 * Makes the review classes usable by member name and puts their factories into the in-process
 * table. Each value class has one table that maps upper-case property names to a getter and a
 * setter; a generic object holds the record and answers reads through Invoke and writes through
 * Put by looking the name up there. Early-bound callers bypass the tables and work on the same
 * record, so both routes see each other's changes. The API object has a short late-bound
 * dispatcher of its own. The registration functions at the end must run before a program can
 * create these classes by ProgID.
 */
#include <functional>
#include <map>
#include <type_traits>

#include "platform/automation/Review.h"
#include "platform/automation/Spreadsheet.h"
#include "platform/runtime/Error.h"
#include "platform/runtime/Text.h"
namespace qm::automation {
namespace {

// Being [[noreturn]], it lets a dispatcher end on this call without a return value.
[[noreturn]] void NoMember(const std::string& progId) {
  throw Error(kErrNoMember, progId, "Object doesn't support this property or method");
}

// The properties of a record by name: how to read and write each.
template <class T>
struct Property {
  std::function<Value(const T&)> get;
  // Empty for a read-only property; Put tests it before calling.
  std::function<void(T&, const Value&)> put;
};
template <class T>
using Properties = std::map<std::string, Property<T>>;  // upper-case names

// The helpers capture a pointer to member, not a record, so one table entry serves every object of
// the class.
template <class T>
Property<T> Num(double T::*member) {
  return {[member](const T& r) { return Value(r.*member); },
          [member](T& r, const Value& v) { r.*member = ToDouble(v); }};
}
template <class T>
Property<T> Long(int32_t T::*member) {
  return {[member](const T& r) { return Value(r.*member); }, [member](T& r, const Value& v) { r.*member = ToLong(v); }};
}
template <class T>
Property<T> Text(std::string T::*member) {
  return {[member](const T& r) { return Value(r.*member); },
          [member](T& r, const Value& v) { r.*member = ValueText(v); }};
}
// A point of a view record as three properties ("TargetX" ...).
template <class T>
void PointProperties(Properties<T>& p, const std::string& name, DrPointDbl T::*point) {
  // For name "Target" and i = 1 the key becomes "TARGETY", and its functions reach r.target.y.
  const char* axes[] = {"X", "Y", "Z"};
  double DrPointDbl::*coords[] = {&DrPointDbl::x, &DrPointDbl::y, &DrPointDbl::z};
  for (int i = 0; i < 3; ++i) {
    // A copy for the lambdas to capture by value: they outlive the coords array, which ends with
    // this call.
    double DrPointDbl::*c = coords[i];
    p[UCase(name + axes[i])] = {[point, c](const T& r) { return Value(r.*point.*c); },
                                [point, c](T& r, const Value& v) { r.*point.*c = ToDouble(v); }};
  }
}

// Declared without a general body, so a record type needs its own specialization below before
// RecordObject can serve it.
template <class T>
const Properties<T>& PropertiesOf();

template <>
const Properties<DrPointDbl>& PropertiesOf() {
  static const Properties<DrPointDbl> p{
      {"X", Num(&DrPointDbl::x)}, {"Y", Num(&DrPointDbl::y)}, {"Z", Num(&DrPointDbl::z)}};
  return p;
}
template <>
const Properties<DrViewDbl>& PropertiesOf() {
  // The lambda builds the whole table before the const static is initialised, which happens once,
  // on the first call.
  static const Properties<DrViewDbl> p = [] {
    Properties<DrViewDbl> q{{"FIELDOFVIEW", Num(&DrViewDbl::fieldOfView)},
                            {"PROJECTION", Num(&DrViewDbl::projection)},
                            {"ROLL", Num(&DrViewDbl::roll)},
                            {"TWIST", Num(&DrViewDbl::twist)}};
    PointProperties(q, "Target", &DrViewDbl::target);
    PointProperties(q, "Eye", &DrViewDbl::eye);
    PointProperties(q, "Up", &DrViewDbl::up);
    return q;
  }();
  return p;
}
template <>
const Properties<DrView>& PropertiesOf() {
  static const Properties<DrView> p{{"BACKGROUNDCOLOR", Long(&DrView::backgroundColor)},
                                    {"RENDERMODE", Num(&DrView::renderMode)}};
  return p;
}
template <>
const Properties<DrWindow>& PropertiesOf() {
  // The window's handle has no entry, so late-bound callers get the no-such-member error for it;
  // it is reached through the record itself.
  static const Properties<DrWindow> p{{"LEFT", Long(&DrWindow::left)},
                                      {"TOP", Long(&DrWindow::top)},
                                      {"WIDTH", Long(&DrWindow::width)},
                                      {"HEIGHT", Long(&DrWindow::height)},
                                      {"STATE", Long(&DrWindow::state)}};
  return p;
}
template <>
const Properties<DrSnapShot>& PropertiesOf() {
  static const Properties<DrSnapShot> p{{"WIDTH", Long(&DrSnapShot::width)},
                                        {"ANTIALIAS", Long(&DrSnapShot::antiAlias)},
                                        {"HEIGHT", Long(&DrSnapShot::height)}};
  return p;
}
template <>
const Properties<DrDisplaySetDbl>& PropertiesOf() {
  static const Properties<DrDisplaySetDbl> p{{"HIDE", Num(&DrDisplaySetDbl::hide)},
                                             {"WIREFRAME", Num(&DrDisplaySetDbl::wireframe)},
                                             {"PALETTEON", Num(&DrDisplaySetDbl::paletteOn)},
                                             {"TRANSPARENCY", Num(&DrDisplaySetDbl::transparency)},
                                             {"PALETTEFILE", Text(&DrDisplaySetDbl::paletteFile)},
                                             {"SETNAME", Text(&DrDisplaySetDbl::setName)}};
  return p;
}
template <>
const Properties<DrStringArray>& PropertiesOf() {
  static const Properties<DrStringArray> p{
      {"COUNT", {[](const DrStringArray& a) { return Value(a.Count()); }, nullptr}}};
  return p;
}

// RecordOf finds the record by casting to the RecordDispatch<T> base, so this class can stay
// private to the file.
template <class T>
class RecordObject : public RecordDispatch<T> {
 public:
  explicit RecordObject(std::string progId) : progId_(std::move(progId)) {}
  Value Invoke(const std::string& member, const Args& args, const NamedArgs& named) override {
    // Decided at compile time, since the other records have no Add to compile against. Add with no
    // argument, several or a named one falls through to the table, which lacks it, and raises the
    // error.
    if constexpr (std::is_same_v<T, DrStringArray>) {
      if (EqualsNoCase(member, "Add") && args.size() == 1 && named.empty()) {
        this->record.Add(ValueText(args[0]));
        return Value();
      }
    }
    auto it = PropertiesOf<T>().find(UCase(member));
    // Properties take no arguments, so even a known name fails when some are given.
    if (it == PropertiesOf<T>().end() || !args.empty() || !named.empty()) NoMember(progId_);
    return it->second.get(this->record);
  }
  void Put(const std::string& member, const Args& args, const Value& value) override {
    auto it = PropertiesOf<T>().find(UCase(member));
    // The end test must come first, because the setter is read through the iterator.
    if (it == PropertiesOf<T>().end() || !it->second.put || !args.empty()) NoMember(progId_);
    it->second.put(this->record, value);
  }

 private:
  std::string progId_;
};

template <class T>
void Provide(const char* progId) {
  // The factory keeps the bare pointer, so progId must stay valid as long as the registration; the
  // constants passed below do.
  ProvideInprocClass(progId,
                     [progId] { return std::make_shared<Object>(progId, std::make_shared<RecordObject<T>>(progId)); });
}

}  // namespace

// The late-bound entry: only these two operations, each with exactly one positional argument, and
// names match in any case.
Value DrApi::Invoke(const std::string& member, const Args& args, const NamedArgs& named) {
  if (named.empty() && EqualsNoCase(member, "SessionAttach") && args.size() == 1)
    return Value(SessionAttach(ValueText(args[0])));
  if (named.empty() && EqualsNoCase(member, "ErrorString") && args.size() == 1) {
    std::string text;
    // The call's own status is dropped; a late-bound caller receives just the text.
    ErrorString(ToLong(args[0]), text);
    return Value(text);
  }
  NoMember(kDrApiProgId);
}

// The reference points into the object's implementation, so the caller must keep the object alive
// while using it. A null object raises the same error with an empty source.
DrApi& ApiOf(const ObjectPtr& object) {
  auto* api = object ? dynamic_cast<DrApi*>(object->Impl().get()) : nullptr;
  if (!api) throw Error(13, object ? object->ProgId() : std::string(), "Type mismatch");
  return *api;
}

void RegisterReviewClasses() {
  // Each creation gets a DrApi of its own, so the last attach code and text are not shared between
  // objects.
  ProvideInprocClass(kDrApiProgId, [] { return std::make_shared<Object>(kDrApiProgId, std::make_shared<DrApi>()); });
  Provide<DrStringArray>(kDrStringArrayProgId);
  Provide<DrDisplaySetDbl>(kDrDisplaySetDblProgId);
  Provide<DrPointDbl>(kDrPointDblProgId);
  Provide<DrViewDbl>(kDrViewDblProgId);
  Provide<DrView>(kDrViewProgId);
  Provide<DrWindow>(kDrWindowProgId);
  Provide<DrSnapShot>(kDrSnapShotProgId);
}

void RegisterReviewInprocServers() {
  // The list leaves out kReviewServerProgId, which belongs to the viewer program and not to this
  // library.
  for (const char* progId : kReviewClassProgIds) RegisterInprocServer(progId, kInprocLibrary);
}

}  // namespace qm::automation
