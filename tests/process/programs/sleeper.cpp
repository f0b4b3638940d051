// Test stand-in for a long-running program.
//   sleeper [--sleep SECONDS]          sleeps (30 s by default), then ends with 0
//   sleeper --exit N                   writes a line to stdout and one to stderr, ends with N
//   sleeper --orphan PROGRAM PIDFILE   starts PROGRAM --sleep 30, writes its pid once it runs, ends
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
    // posix_spawn returns while the new program may still be loading, its environment not yet
    // readable in /proc: the pid is written once it can be.
    const std::string environFile = "/proc/" + std::to_string(pid) + "/environ";
    for (int i = 0; i < 5000; ++i) {
      std::ifstream in(environFile);
      if (in.get() != std::char_traits<char>::eof()) break;
      usleep(1000);
    }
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
