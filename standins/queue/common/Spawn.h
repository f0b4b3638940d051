#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// Starting the runner and the jobs: an argument vector, never a shell. The runner leaves qsub's
// session; a job gets a process group of its own that its runner ends as a whole.
namespace qm::queue {

enum class Detach { None, NewSession, NewGroup };

struct SpawnOptions {
  std::filesystem::path program;
  std::vector<std::string> args;                  // argv[1..]
  const std::vector<std::string>* env = nullptr;  // "NAME=value"; none: ours
  std::filesystem::path workDir;                  // "": ours
  int in = -1, out = -1, err = -1;                // descriptors of ours; -1: the null device
  Detach detach = Detach::None;
  bool termBlocked = false;  // starts with SIGTERM blocked (the runner takes it through a descriptor)
};

// Throws QueueError when the program cannot be started.
pid_t Spawn(const SpawnOptions& options);

}  // namespace qm::queue
