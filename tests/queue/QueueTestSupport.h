#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batchcheck/queue/CVarizeveroQueue.h"

namespace queuetest {

// The test's site with the queue and the PDS batch entry installed, the machine PATH in front of
// PATH, the build's programs on PATH (the jobs' test programs), and short waits of the job class.
void InstallQueueSite();

// Deletes every request still queued or running in the test's site (qdel -k), so that no runner or
// job outlives a test.
void DeleteAllRequests();

// Adds a pipe queue to the site's definitions.
void DefinePipeQueue(const std::string& name, const std::string& destination);

struct Result {
  int code = -1;
  std::string output;  // stdout and stderr
};
// Runs a program of the build (or a host path) with an argument vector in a fresh folder and waits for it.
Result RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args);
// Runs a queue command the way the system does: a batch line through ExecA, output captured.
Result RunLine(const std::string& line);

// Polls `done` every 20 ms until it holds or `limit` passes; the last answer.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15));

// A request line: the job line, then " | qsub " + switches and the queue.
std::string Request(const std::string& jobLine, const std::string& qsubArgs);

// A fresh work folder for one job, as a Windows text.
std::string JobFolder();

// The queue's state folder of the test's site.
std::filesystem::path QueueFolder();

}  // namespace queuetest
