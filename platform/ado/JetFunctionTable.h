#pragma once
// The dialect's functions as the translator writes them in SQLite: name, argument counts and the
// template of the translation.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm::ado::jet {

// In a template, {n} stands for argument n (from 1), {n|x} for argument n or x when it is missing,
// and [...] for its content only when every argument named inside is given.
struct JetFunction {
  std::string_view name;  // upper case
  size_t minArgs, maxArgs;
  std::string_view translation;
};

// The entry of a function name in upper case; nullptr when the name is passed on as it stands.
const JetFunction* FindJetFunction(std::string_view upperName);

// The translation of a call with arguments already translated.
std::string TranslateJetFunction(const JetFunction& f, const std::vector<std::string>& args);

}  // namespace qm::ado::jet
