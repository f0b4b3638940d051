/*
 * Ties the shared journal functions to the folder of `ustation`, so that writer and readers use
 * the same place and file names.
 */
#include "standins/microstation/ustation/Journal.h"

#include "standins/journal/Journal.h"

namespace qm::ustation {

std::filesystem::path JournalFolder() { return standin::JournalFolder("ustation"); }

std::filesystem::path JournalOf(int pid) { return JournalFolder() / (std::to_string(pid) + ".journal"); }

std::vector<std::pair<int, std::vector<std::string>>> ReadJournals() { return standin::ReadJournals(JournalFolder()); }

}  // namespace qm::ustation
