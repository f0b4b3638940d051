#pragma once
#include <filesystem>
#include <string>
#include <vector>

// Helpers of the demo project tests.
namespace demotest {

// Runs qmsite (or another built program) with the arguments; its output goes to `console` when
// given, else to /dev/null. Returns the exit code.
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::filesystem::path& console = {});

// The rows of a query on a schema database file, one text per row, values typed and quoted as
// SQLite's quote() gives them, "|" between values.
std::vector<std::string> Rows(const std::filesystem::path& db, const std::string& sql);
// Every row of a table, sorted.
std::vector<std::string> TableRows(const std::filesystem::path& db, const std::string& table);
// The single value of a query as text ("" for none).
std::string Value(const std::filesystem::path& db, const std::string& sql);

// The schema database of the current site.
std::filesystem::path SchemaDb(const std::string& schema);

}  // namespace demotest
