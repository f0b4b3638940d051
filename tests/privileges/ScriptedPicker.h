#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/Text.h"
#include "platform/ui/DsObjectPicker.h"

namespace qm::test {

// A directory object picker that answers from a script: the selection it returns (or a cancel)
// and the stage that fails. It records what it was initialised with and whether it was released.
struct PickerScript {
  enum class Fail { None, Create, Initialize, InitializeResult, Show, Fetch, FetchResult, Lock };
  Fail fail = Fail::None;
  bool cancel = false;
  std::vector<ui::DsSelection> selection;

  // What the picker saw.
  std::optional<ui::DsInitInfo> init;
  ui::WindowHandle parent = 0;
  int shown = 0;
  bool released = false;
  std::shared_ptr<ui::DsSelectionBlock> block;
};

// A selection entry from UTF-8 texts.
inline ui::DsSelection Sel(const std::string& cls, const std::string& path, const std::string& upn,
                           const std::string& name) {
  return {Utf8ToUtf16(name), Utf8ToUtf16(path), Utf8ToUtf16(cls), Utf8ToUtf16(upn)};
}

class ScriptedPicker : public ui::DsObjectPicker {
 public:
  explicit ScriptedPicker(std::shared_ptr<PickerScript> s) : s_(std::move(s)) {}
  std::optional<int32_t> Initialize(const ui::DsInitInfo& info) override {
    s_->init = info;
    if (s_->fail == PickerScript::Fail::Initialize) return std::nullopt;
    if (s_->fail == PickerScript::Fail::InitializeResult) return ui::kE_FAIL;
    return ui::kS_OK;
  }
  std::optional<int32_t> InvokeDialog(ui::WindowHandle parent, std::shared_ptr<ui::DsDataObject>& data) override {
    s_->parent = parent;
    ++s_->shown;
    if (s_->fail == PickerScript::Fail::Show) return std::nullopt;
    if (s_->cancel) return ui::kS_FALSE;
    data = std::make_shared<Data>(s_);
    return ui::kS_OK;
  }
  void Release() override { s_->released = true; }

 private:
  struct Data : ui::DsDataObject {
    explicit Data(std::shared_ptr<PickerScript> s) : s_(std::move(s)) {}
    std::optional<int32_t> GetData(const ui::DsFormatEtc& f, ui::DsStgMedium& m) override {
      if (s_->fail == PickerScript::Fail::Fetch) return std::nullopt;
      if (s_->fail == PickerScript::Fail::FetchResult) return ui::kDV_E_FORMATETC;
      if (f.cfFormat != ui::RegisterClipboardFormat(ui::kCFSTR_DSOP_DS_SELECTION_LIST)) return ui::kDV_E_FORMATETC;
      s_->block = std::make_shared<ui::DsSelectionBlock>(s_->selection, s_->fail != PickerScript::Fail::Lock);
      m.tymed = ui::kTYMED_HGLOBAL;
      m.hGlobal = s_->block;
      return ui::kS_OK;
    }
    std::shared_ptr<PickerScript> s_;
  };
  std::shared_ptr<PickerScript> s_;
};

// Puts a scripted picker in place for the lifetime of the object.
class ScopedPicker {
 public:
  ScopedPicker() : script(std::make_shared<PickerScript>()) {
    ui::SetDsObjectPickerFactory([s = script]() -> std::shared_ptr<ui::DsObjectPicker> {
      if (s->fail == PickerScript::Fail::Create) return nullptr;
      return std::make_shared<ScriptedPicker>(s);
    });
  }
  ~ScopedPicker() { ui::SetDsObjectPickerFactory(nullptr); }
  ScopedPicker(const ScopedPicker&) = delete;
  ScopedPicker& operator=(const ScopedPicker&) = delete;
  std::shared_ptr<PickerScript> script;
};

}  // namespace qm::test
