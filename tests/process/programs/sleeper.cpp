// Test stand-in for a long-running program.
//   sleeper [--sleep SECONDS]          sleeps (30 s by default), then ends with 0
//   sleeper --exit N                   writes a line to stdout and one to stderr, ends with N
//   sleeper --orphan PROGRAM PIDFILE   starts PROGRAM --sleep 30, writes its pid, ends at once
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "--sleep";
  if (mode == "--exit" && argc > 2) {
    std::printf("to stdout\n");
    std::fflush(stdout);
    std::fprintf(stderr, "to stderr\n");
    return std::atoi(argv[2]);
  }
  if (mode == "--orphan" && argc > 3) {
    char sleepArg[] = "--sleep";
    char seconds[] = "30";
    char* args[] = {argv[2], sleepArg, seconds, nullptr};
    pid_t pid;
    if (posix_spawn(&pid, argv[2], nullptr, nullptr, args, environ) != 0) return 2;
    FILE* f = std::fopen(argv[3], "w");
    if (!f) return 3;
    std::fprintf(f, "%d\n", static_cast<int>(pid));
    std::fclose(f);
    return 0;
  }
  int seconds = mode == "--sleep" && argc > 2 ? std::atoi(argv[2]) : 30;
  sleep(static_cast<unsigned>(seconds));
  return 0;
}
