// A seeded mutation driver for the fuzz targets where the compiler has no libFuzzer. It takes the
// options of libFuzzer that the tests use, so one command line serves both:
//   fuzz_NAME [-max_total_time=S] [-runs=N] [-timeout=S] [-rss_limit_mb=M] [-max_len=N] [-seed=N]
//             [-dict=FILE] DIR...
// Every file of the DIRs is a seed. Each round mutates a seed (bit flips, bytes, runs repeated,
// cuts, splices, dictionary words) and runs the target on it. A crash, an input that runs longer
// than -timeout or memory beyond -rss_limit_mb ends the run with exit code 1 after the input was
// written to "crash-input" in the current folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string g_current;  // the input being run, for the crash report

void Report(const char* why) {
  const int fd = ::open("crash-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(fd, g_current.data(), g_current.size());
    ::close(fd);
  }
  [[maybe_unused]] ssize_t n = ::write(2, why, std::strlen(why));
  n = ::write(2, "; the input is in crash-input\n", 30);
}

void OnSignal(int sig) {
  Report(sig == SIGALRM ? "fuzz: an input ran longer than the timeout" : "fuzz: the target crashed");
  ::_exit(1);
}

void OnNoMemory() {
  Report("fuzz: the target used more memory than the limit");
  ::_exit(1);
}

struct Rng {
  uint64_t s;
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }
};

// libFuzzer dictionary lines: name="text" or "text", with \\ \" and \xNN escapes.
std::vector<std::string> ReadDictionary(const std::string& file) {
  std::vector<std::string> words;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t a = line.find('"'), b = line.rfind('"');
    if (line.empty() || line[0] == '#' || a == std::string::npos || b <= a) continue;
    std::string w;
    for (size_t i = a + 1; i < b; ++i) {
      if (line[i] == '\\' && i + 1 < b) {
        if (line[i + 1] == 'x' && i + 3 < b) {
          w += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
          i += 3;
        } else {
          w += line[++i];
        }
      } else {
        w += line[i];
      }
    }
    words.push_back(w);
  }
  return words;
}

void Mutate(std::string& s, Rng& rng, const std::vector<std::string>& seeds, const std::vector<std::string>& dict,
            size_t maxLen) {
  const int steps = 1 + static_cast<int>(rng.Below(4));
  for (int k = 0; k < steps; ++k) {
    switch (rng.Below(8)) {
      case 0:  // flip a bit
        if (!s.empty()) s[rng.Below(s.size())] ^= static_cast<char>(1u << rng.Below(8));
        break;
      case 1:  // a random byte
        if (!s.empty()) s[rng.Below(s.size())] = static_cast<char>(rng.Next());
        break;
      case 2:  // insert random bytes
        s.insert(rng.Below(s.size() + 1), std::string(1 + rng.Below(4), static_cast<char>(rng.Next())));
        break;
      case 3: {  // cut a run
        if (s.empty()) break;
        size_t at = rng.Below(s.size());
        s.erase(at, 1 + rng.Below(std::min<size_t>(s.size() - at, 64)));
        break;
      }
      case 4: {  // repeat a run many times (long lines, many rows)
        if (s.empty()) break;
        size_t at = rng.Below(s.size()), len = 1 + rng.Below(std::min<size_t>(s.size() - at, 64));
        std::string run = s.substr(at, len);
        size_t times = 1 + rng.Below(rng.Below(4) == 0 ? 2000 : 16);
        std::string many;
        for (size_t i = 0; i < times && many.size() < maxLen; ++i) many += run;
        s.insert(at, many);
        break;
      }
      case 5: {  // splice another seed
        const std::string& o = seeds[rng.Below(seeds.size())];
        if (o.empty()) break;
        size_t from = rng.Below(o.size());
        s.insert(rng.Below(s.size() + 1), o.substr(from, 1 + rng.Below(o.size() - from)));
        break;
      }
      default:  // a dictionary word
        if (!dict.empty()) s.insert(rng.Below(s.size() + 1), dict[rng.Below(dict.size())]);
        break;
    }
  }
  if (s.size() > maxLen) s.resize(maxLen);
}

}  // namespace

int main(int argc, char** argv) {
  double maxSeconds = 10;
  long runs = -1, timeout = 10, rssMb = 2048;
  size_t maxLen = 1 << 16;
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  std::vector<std::string> dict, seeds;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      size_t n = std::strlen(name);
      return a.compare(0, n, name) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("-max_total_time=")) maxSeconds = std::atof(v);
    else if (const char* v = value("-runs=")) runs = std::atol(v);
    else if (const char* v = value("-timeout=")) timeout = std::atol(v);
    else if (const char* v = value("-rss_limit_mb=")) rssMb = std::atol(v);
    else if (const char* v = value("-max_len=")) maxLen = static_cast<size_t>(std::atol(v));
    else if (const char* v = value("-seed=")) seed = std::strtoull(v, nullptr, 10) | 1;
    else if (const char* v = value("-dict=")) dict = ReadDictionary(v);
    else if (a[0] == '-') continue;  // other libFuzzer options
    else {
      std::error_code ec;
      for (const auto& e : std::filesystem::recursive_directory_iterator(a, ec)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
  }
  if (seeds.empty()) seeds.emplace_back();

  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM}) ::signal(sig, OnSignal);
  std::set_new_handler(OnNoMemory);
#ifndef __SANITIZE_ADDRESS__
  // Under AddressSanitizer the shadow memory is address space; such a limit would stop the run.
  rlimit lim{static_cast<rlim_t>(rssMb) << 20, static_cast<rlim_t>(rssMb) << 20};
  ::setrlimit(RLIMIT_AS, &lim);
#endif

  Rng rng{seed};
  const auto start = std::chrono::steady_clock::now();
  long done = 0;
  auto runOne = [&](const std::string& input) {
    g_current = input;
    itimerval t{};
    t.it_value.tv_sec = timeout;
    ::setitimer(ITIMER_REAL, &t, nullptr);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(g_current.data()), g_current.size());
    t.it_value.tv_sec = 0;
    ::setitimer(ITIMER_REAL, &t, nullptr);
    ++done;
  };
  for (const auto& s : seeds) runOne(s);
  while (runs < 0 || done < runs) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= maxSeconds) break;
    std::string input = seeds[rng.Below(seeds.size())];
    Mutate(input, rng, seeds, dict, maxLen);
    runOne(input);
  }
  std::fprintf(stderr, "fuzz: %ld inputs from %zu seeds, no crash, hang or memory overrun\n", done, seeds.size());
  return 0;
}
