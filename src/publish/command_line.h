#pragma once
// The options of one verb: "--name VALUE" or "--name=VALUE" for those that take a value,
// "--name" for flags; everything else is positional.
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestrin::publish {

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> values;  // by name, in order given
  std::set<std::string> flags;
  std::string error;  // empty when every argument was understood

  // The last value given for `name`, or `fallback`.
  std::string value(const std::string& name, const std::string& fallback = {}) const;
  bool has(const std::string& name) const { return values.count(name) != 0 || flags.count(name) != 0; }
};

Arguments parseArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                         const std::set<std::string>& flags);

// Whole numbers and decimals, the whole text; false otherwise.
bool readNumber(const std::string& text, long long& value);
bool readNumber(const std::string& text, double& value);

}  // namespace kestrin::publish
