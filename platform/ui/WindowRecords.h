#pragma once
#include "platform/process/WindowRecords.h"
#include "platform/ui/Form.h"

// The window records of the site's programs (platform/process/WindowRecords.h), as the form layer
// names them.
namespace qm::ui {

using process::FindWindowRecordByClass;
using process::ListWindowRecords;
using process::PublishWindow;
using process::SetRecordTopMost;
using process::WindowRecord;
using process::WithdrawWindow;

}  // namespace qm::ui
