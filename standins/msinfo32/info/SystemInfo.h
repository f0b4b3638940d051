#pragma once
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the system information window lists: items of the host read from uname and /proc.
namespace qm::sysinfo {

using Item = std::pair<std::string, std::string>;  // caption, value

// The items in display order; an item the host does not tell shows "Not Available".
// procRoot is where proc is mounted ("/proc"); tests give a folder of their own.
std::vector<Item> SystemSummary(const std::filesystem::path& procRoot = "/proc");

// "model name" of the first processor in a cpuinfo text, and the number of processors.
std::string ProcessorModel(std::string_view cpuinfo);
int ProcessorCount(std::string_view cpuinfo);
// The sum of meminfo fields ({"MemTotal", "SwapTotal"}) as "1,234.5 MB"; "" when one is missing.
std::string MemoryField(std::string_view meminfo, std::initializer_list<std::string_view> fields);
// The first number of an uptime text as "d days h hours m minutes"; "" when there is none.
std::string UpTime(std::string_view uptime);

}  // namespace qm::sysinfo
