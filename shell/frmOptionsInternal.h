#pragma once
// What the options dialog's source files share.
#include "platform/runtime/Error.h"
#include "localisation/MessageModule.h"

namespace qm::options_detail {

constexpr int kStyleExclamation = 48;

inline void ShowError() { ShowMessage(CurrentError(), kStyleExclamation); }

}  // namespace qm::options_detail
