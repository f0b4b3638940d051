#pragma once
#include <cstdint>
#include <string>

// Who runs a command that writes the clash tables of a PDS project: one run in one program window,
// told apart from every other run by user, computer, process and start time. A write-back journal
// records it, and the program's marker locks carry its owner text, so that a lock is recognised as
// one's own only by the run that took it.
namespace qm {

struct RunOwner {
  std::string user, computer;
  int64_t process = 0;
  std::string started;    // local time, "yyyy-mm-dd hh:nn:ss"
  std::string lockOwner;  // the owner text of the run's marker locks

  // "user 'jdoe' on computer 'WS01', process 4711, started 2026-03-04 05:06:07"
  std::string Description() const;
};

// A new identity for a run that starts now in this process.
RunOwner StartRunOwner();

// The marker lock owner text of a run: "QM_", up to three characters of the user name and four
// capital letters or digits drawn from the whole identity; at most 10 characters, as the owner
// columns of the markers hold.
std::string RunLockOwnerText(const std::string& user, const std::string& computer, int64_t process,
                             int64_t startedMicroseconds);

}  // namespace qm
