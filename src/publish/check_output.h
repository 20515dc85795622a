#pragma once
// The check's result for a person (one line per finding, then a summary line) or, with
// --json, as one JSON object for scripts.
#include <ostream>

#include "publish/checks.h"

namespace kestrin::publish {

void printForPerson(const CheckRun& run, const std::string& base, std::ostream& out);
void printAsJson(const CheckRun& run, const std::string& base, std::ostream& out);

}  // namespace kestrin::publish
