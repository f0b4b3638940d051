/*
 * Defines the one shared options record, whose texts all start empty.
 */
#include "clashstore/modClashBase.h"

namespace qm {

ClashTableOptionsRecord ClashTableOptions;

}  // namespace qm
