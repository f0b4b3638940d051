/*
 * Parses class identifiers, creates an account picker and carries its selection back through a
 * data object and a lockable block. CoCreateDsObjectPicker checks the identifiers and returns
 * either what the installed factory makes or the built-in dialog. That dialog needs a successful
 * Initialize before InvokeDialog, which lists the accounts the stored scopes admit and wraps the
 * chosen ones in a data object. GetData then hands them out under the format number that
 * RegisterClipboardFormat gives the list's name. The factory and the format table are shared by
 * the whole process.
 */
#include "platform/ui/DsObjectPicker.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <cctype>
#include <map>

#include "platform/identity/Identity.h"
#include "platform/runtime/Text.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ListKeys.h"
#include "platform/ui/MessageBox.h"

namespace qm::ui {
namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The cast to unsigned char is needed because tolower is undefined for negative char values
  // other than EOF.
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The digits of text[from, from + count) as a number; false on a non-digit.
bool HexField(const std::string& text, size_t from, size_t count, uint64_t& out) {
  // The caller guarantees that from + count lies within the text, as no bound is checked here. On
  // failure `out` holds the digits read so far.
  out = 0;
  for (size_t i = from; i < from + count; ++i) {
    int h = Hex(text[i]);
    if (h < 0) return false;
    out = out * 16 + static_cast<uint64_t>(h);
  }
  return true;
}

class SelectionData : public DsDataObject {
 public:
  explicit SelectionData(std::vector<DsSelection> items) : items_(std::move(items)) {}
  std::optional<int32_t> GetData(const DsFormatEtc& format, DsStgMedium& medium) override {
    // Only the format number and the medium are compared; aspect and index are ignored.
    if (format.cfFormat != RegisterClipboardFormat(kCFSTR_DSOP_DS_SELECTION_LIST) || format.tymed != kTYMED_HGLOBAL)
      return kDV_E_FORMATETC;
    medium.tymed = kTYMED_HGLOBAL;
    // Each call builds a new block from a copy of the items, so locking or freeing one block does
    // not affect the next.
    medium.hGlobal = std::make_shared<DsSelectionBlock>(items_);
    return kS_OK;
  }

 private:
  std::vector<DsSelection> items_;
};

// The picker of this computer's accounts (from the operating system) and of the site's directory.
class DialogPicker : public DsObjectPicker {
 public:
  std::optional<int32_t> Initialize(const DsInitInfo& info) override {
    // A refused call leaves the settings of an earlier successful one in force.
    if (info.aDsScopeInfos.empty()) return kE_FAIL;
    info_ = info;
    initialised_ = true;
    return kS_OK;
  }

  std::optional<int32_t> InvokeDialog(WindowHandle parent, std::shared_ptr<DsDataObject>& data) override {
    // Cleared first, so every result other than S_OK leaves the caller without a data object.
    data.reset();
    if (!initialised_) return kE_FAIL;
    std::vector<DsSelection> offered = Offered();
    CloseMenusForModal();
    QDialog dlg(FormByHandle(parent));
    dlg.setObjectName("DsObjectPicker");
    dlg.setWindowTitle(QStringLiteral("Select Users or Groups"));
    auto* lay = new QVBoxLayout(&dlg);
    lay->addWidget(new QLabel(QStringLiteral("Users and groups:"), &dlg));
    auto* list = new TypedSearchMoves<QListWidget>(&dlg);
    list->setObjectName("lstObjects");
    list->setSelectionMode((info_.flOptions & kDSOP_FLAG_MULTISELECT) ? QAbstractItemView::ExtendedSelection
                                                                      : QAbstractItemView::SingleSelection);
    for (const DsSelection& s : offered) {
      QString path = QString::fromStdU16String(s.pwzADsPath);
      list->addItem(QString::fromStdU16String(s.pwzName) + "  (" + QString::fromStdU16String(s.pwzClass) + ", " +
                    path.mid(8) + ")");
    }
    lay->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
    lay->addWidget(buttons);
    dlg.resize(420, 360);
    if (dlg.exec() != QDialog::Accepted) return kS_FALSE;
    std::vector<DsSelection> chosen;
    const std::vector<bool> selected = RowSelection(*list);
    for (size_t i = 0; i < selected.size(); ++i)
      if (selected[i]) chosen.push_back(offered[i]);
    // OK with no row selected counts as cancelling.
    if (chosen.empty()) return kS_FALSE;
    data = std::make_shared<SelectionData>(std::move(chosen));
    return kS_OK;
  }

 private:
  // What the scope and its filters admit: the computer's accounts for the target-computer scope,
  // the directory's for the domain scopes.
  std::vector<DsSelection> Offered() const {
    std::vector<DsSelection> out;
    identity::Source& id = identity::Current();
    for (const DsScopeInitInfo& scope : info_.aDsScopeInfos) {
      // The downlevel constants share the top bit, so each is compared whole. A plain non-zero
      // test would take the users filter for a group filter: 0x80000001 & 0x80000002 is
      // 0x80000000, not zero.
      bool users = (scope.flBothModes & kDSOP_FILTER_USERS) ||
                   (scope.flDownlevel & kDSOP_DOWNLEVEL_FILTER_USERS) == kDSOP_DOWNLEVEL_FILTER_USERS;
      bool groups = (scope.flBothModes & kDSOP_FILTER_GROUPS_MASK) ||
                    (scope.flDownlevel & kDSOP_DOWNLEVEL_FILTER_LOCAL_GROUPS) == kDSOP_DOWNLEVEL_FILTER_LOCAL_GROUPS ||
                    (scope.flDownlevel & kDSOP_DOWNLEVEL_FILTER_GLOBAL_GROUPS) == kDSOP_DOWNLEVEL_FILTER_GLOBAL_GROUPS;
      auto add = [&](const std::string& domain, const std::string& computer,
                     const std::vector<identity::Account>& accounts) {
        for (const identity::Account& a : accounts) {
          if (a.isGroup ? !groups : !users) continue;
          out.push_back({Utf8ToUtf16(a.name), Utf8ToUtf16(WinNTPath(domain, computer, a.name)),
                         a.isGroup ? u"group" : u"user", u""});
        }
      };
      // The try stands inside the loop, so a failure ends only the current scope: entries already
      // added stay and later scopes are still read.
      try {
        if (scope.flType & kDSOP_SCOPE_TYPE_TARGET_COMPUTER) {
          std::string computer = id.ComputerName();
          std::string workgroup = "WORKGROUP";
          // The last non-empty name wins; "WORKGROUP" remains when there is none.
          for (const auto& d : id.ComputerSystemDomains())
            if (d && !d->empty()) workgroup = *d;
          if (auto accounts = id.ListAccounts(".")) add(workgroup, computer, *accounts);
        }
        // Any bit besides the target-computer one brings in all directory domains. A scope of type
        // 0x3 therefore lists both the computer's accounts and the directory's.
        if (scope.flType & ~kDSOP_SCOPE_TYPE_TARGET_COMPUTER) {
          for (const std::string& domain : id.DirectoryDomains())
            if (auto accounts = id.ListAccounts(domain)) add(domain, "", *accounts);
        }
      } catch (...) {
        // an identity that cannot be read offers nothing of that scope
      }
    }
    return out;
  }

  DsInitInfo info_;
  bool initialised_ = false;
};

DsObjectPickerFactory& Factory() {
  // A function-local static exists from its first use, so a factory can be set even during static
  // initialisation.
  static DsObjectPickerFactory factory;
  return factory;
}

}  // namespace

int32_t CLSIDFromString(const std::string& text, Guid& guid) {
  guid = Guid{};
  // {8-4-4-4-12}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return kCO_E_CLASSSTRING;
  // Filled apart from `guid`, so a bad digit late in the text leaves the caller's value all zero.
  Guid g;
  uint64_t v = 0;
  if (!HexField(text, 1, 8, v)) return kCO_E_CLASSSTRING;
  g.Data1 = static_cast<uint32_t>(v);
  if (!HexField(text, 10, 4, v)) return kCO_E_CLASSSTRING;
  g.Data2 = static_cast<uint16_t>(v);
  if (!HexField(text, 15, 4, v)) return kCO_E_CLASSSTRING;
  g.Data3 = static_cast<uint16_t>(v);
  // Text offsets of the last eight bytes; the step from 22 to 25 skips the dash at 24.
  const size_t bytes[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    if (!HexField(text, bytes[i], 2, v)) return kCO_E_CLASSSTRING;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  guid = g;
  return kS_OK;
}

const std::vector<DsSelection>* DsSelectionBlock::Lock() {
  // Locks nest by count. Freeing only sets a flag, so a list locked earlier stays readable while
  // the block exists, but no new lock succeeds.
  if (!lockable_ || freed_) return nullptr;
  ++locks_;
  return &items_;
}

void DsSelectionBlock::Unlock() {
  if (locks_ > 0) --locks_;
}

uint32_t RegisterClipboardFormat(const std::string& name) {
  static std::map<std::string, uint32_t> formats;
  std::string key = LCase(name);
  auto it = formats.find(key);
  if (it != formats.end()) return it->second;
  // The size before insertion is the next free number: 0xC000 for the first name, 0xC001 for the
  // second. Entries are never removed, so no number is given twice.
  uint32_t id = 0xC000u + static_cast<uint32_t>(formats.size());
  formats.emplace(key, id);
  return id;
}

int32_t CoCreateDsObjectPicker(const Guid& clsid, uint32_t clsContext, const Guid& iid,
                               std::shared_ptr<DsObjectPicker>& picker) {
  picker.reset();
  Guid wantClass, wantIface;
  CLSIDFromString(kCLSID_DsObjectPicker, wantClass);
  CLSIDFromString(kIID_IDsObjectPicker, wantIface);
  // Parsed values are compared, so the case of hex digits does not matter. At least one of the two
  // lowest context bits must be set; 0x4 alone is refused.
  if (!(clsid == wantClass) || !(iid == wantIface) || (clsContext & 0x3) == 0) return kREGDB_E_CLASSNOTREG;
  // The first call fetches the stored factory, the second runs it. A factory that returns null
  // ends in the class-not-registered code.
  if (Factory()) picker = Factory()();
  else picker = std::make_shared<DialogPicker>();
  return picker ? kS_OK : kREGDB_E_CLASSNOTREG;
}

void SetDsObjectPickerFactory(DsObjectPickerFactory factory) { Factory() = std::move(factory); }

std::string WinNTPath(const std::string& domain, const std::string& computer, const std::string& name) {
  std::string path = "WinNT://" + domain + "/";
  if (!computer.empty()) path += computer + "/";
  return path + name;
}

}  // namespace qm::ui
