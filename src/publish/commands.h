#pragma once
// The verbs of kestrin-publish, each given the arguments after its name. Each returns
// the program's exit code.
#include <ostream>
#include <string>
#include <vector>

namespace kestrin::publish {

int runMakeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runCheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runSeedCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Exit code of a command used wrongly, and of one that could not do its work.
inline constexpr int kExitTrouble = 2;

}  // namespace kestrin::publish
