/*
 * Turns the host's uname data and the text of cpuinfo, meminfo and uptime into caption and value
 * pairs for display. SystemSummary does the reading and hands the texts to the parsers, which
 * touch no files and so can be run on any string. A parser that finds nothing usable returns an
 * empty string, and OrNotAvailable turns that into the placeholder at the end, so a failed read
 * costs only the rows that depend on it.
 */
#include "standins/msinfo32/info/SystemInfo.h"

#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qm::sysinfo {
namespace {

constexpr const char* kNotAvailable = "Not Available";

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Reads to the end of the stream instead of asking for the size first, since files under /proc
  // report a size of zero.
  return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : std::string();
}

std::string Trim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

// The values of "key : value" lines whose key is `key`.
std::vector<std::string> Values(std::string_view text, std::string_view key) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    // The whole trimmed key must match, so "model" does not pick up "model name". Only the first
    // colon splits the line; later ones stay in the value.
    if (colon != std::string::npos && Trim(std::string_view(line).substr(0, colon)) == key)
      out.push_back(Trim(std::string_view(line).substr(colon + 1)));
  }
  return out;
}

std::string OrNotAvailable(const std::string& s) { return s.empty() ? kNotAvailable : s; }

}  // namespace

std::string ProcessorModel(std::string_view cpuinfo) {
  std::vector<std::string> v = Values(cpuinfo, "model name");
  return v.empty() ? std::string() : v.front();
}

int ProcessorCount(std::string_view cpuinfo) { return static_cast<int>(Values(cpuinfo, "processor").size()); }

std::string MemoryField(std::string_view meminfo, std::initializer_list<std::string_view> fields) {
  double kb = 0;
  for (std::string_view field : fields) {
    std::vector<std::string> v = Values(meminfo, field);
    if (v.empty()) return {};
    char* end = nullptr;
    kb += std::strtod(v.front().c_str(), &end);
    // strtod stops at the unit after the number; an end pointer that has not moved means there was
    // no number, and the whole sum is dropped.
    if (end == v.front().c_str()) return {};
  }
  // Rounds to tenths of a MB in integers: 16384256 kB is 16000.25 MB, which gives 160003 tenths
  // and prints as "16,000.3 MB".
  const long long tenths = static_cast<long long>(kb / 1024.0 * 10.0 + 0.5);
  std::string whole = std::to_string(tenths / 10);
  // Works from the right, so an inserted comma does not shift the positions still to come.
  for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<size_t>(at), ",");
  return whole + "." + std::to_string(tenths % 10) + " MB";
}

std::string UpTime(std::string_view uptime) {
  const std::string text(uptime);
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || seconds < 0) return {};
  const long long s = static_cast<long long>(seconds);
  // Whole units, with leftover seconds dropped: 93784 seconds give "1 days 2 hours 3 minutes".
  return std::to_string(s / 86400) + " days " + std::to_string(s / 3600 % 24) + " hours " +
         std::to_string(s / 60 % 60) + " minutes";
}

std::vector<Item> SystemSummary(const std::filesystem::path& procRoot) {
  struct utsname u {};
  const bool haveUname = ::uname(&u) == 0;
  const std::string cpuinfo = ReadText(procRoot / "cpuinfo");
  const std::string meminfo = ReadText(procRoot / "meminfo");
  const int cpus = ProcessorCount(cpuinfo);
  std::string processor = ProcessorModel(cpuinfo);
  // The count is added only to a known model name, so an empty one still becomes the placeholder.
  if (!processor.empty() && cpus > 1) processor += " (" + std::to_string(cpus) + " processors)";
  return {
      {"OS Name", OrNotAvailable(haveUname ? u.sysname : "")},
      {"Version", OrNotAvailable(haveUname ? std::string(u.release) + " " + u.version : "")},
      {"System Name", OrNotAvailable(haveUname ? u.nodename : "")},
      {"System Type", OrNotAvailable(haveUname ? u.machine : "")},
      {"Processor", OrNotAvailable(processor)},
      {"Total Physical Memory", OrNotAvailable(MemoryField(meminfo, {"MemTotal"}))},
      {"Available Physical Memory", OrNotAvailable(MemoryField(meminfo, {"MemAvailable"}))},
      // Virtual memory as Windows counts it: physical memory and the swap (its page file) together.
      // What is still available is what can be had without taking any back: the memory available
      // and the swap free. (The kernel's commit figures count promises, not memory, and under its
      // default overcommit may pass the total.)
      {"Total Virtual Memory", OrNotAvailable(MemoryField(meminfo, {"MemTotal", "SwapTotal"}))},
      {"Available Virtual Memory", OrNotAvailable(MemoryField(meminfo, {"MemAvailable", "SwapFree"}))},
      {"Up Time", OrNotAvailable(UpTime(ReadText(procRoot / "uptime")))},
  };
}

}  // namespace qm::sysinfo
