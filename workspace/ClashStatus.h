#pragma once
#include <cstdint>
#include <string>

// The one way the approval workspace changes the status and description of clashes: the main
// window's commands, the approval filter and the clash toolbar all call SetClashStatus.
namespace qm {

// Action codes: 0 description only, 1 approve real clash, 2 approve false clash, 3 unapprove.
//
// Shows the description dialog when allowDialog is set and either "ShowDescrDialog" is on or the
// action is 0; a cancelled dialog returns false and leaves updatedCount alone. Otherwise the
// clashes matching `filter` (passed to the clash store unchanged) are updated with the stored
// description of the action, the comment mode following "ChangeClashDescr" and
// "OverwriteClashDescr"; changed rows mark the clash data modified. With showMessage, an update of
// no row raises error 1 "No clashes updated". Every error leaves with updatedCount 0 and the source
// chained after "SetClashStatus".
bool SetClashStatus(const std::string& filter, int32_t actionCode, int32_t& updatedCount, bool allowDialog,
                    bool showMessage);

// The comment mode of a status change from the options: 0 keeps review comments, 1 overwrites
// them, 2 fills only empty ones. The description action never keeps them.
int32_t CommentModeOf(int32_t actionCode);

}  // namespace qm
