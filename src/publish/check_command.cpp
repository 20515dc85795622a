// kestrin-publish check URL [--full] [--json] [--timeout SECONDS] [--save DIR]
#include "publish/check_output.h"
#include "publish/checks.h"
#include "publish/command_line.h"
#include "publish/commands.h"

namespace kestrin::publish {

int runCheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const Arguments parsed = parseArguments(args, {"--timeout", "--save"}, {"--full", "--json"});
  long long timeout = 120;
  // The order of the tests matters: readNumber has to fill `timeout` before its range of 1 to 3600
  // seconds is tested. Any failure returns before runCheck, so a wrong command line starts no
  // check.
  if (!parsed.error.empty() || parsed.positional.size() != 1 ||
      !readNumber(parsed.value("--timeout", "120"), timeout) || timeout < 1 || timeout > 3600) {
    // Usage trouble goes to `err`, which keeps `out` free for the report, so a reader of the JSON
    // never meets this text.
    err << "kestrin-publish check: " << (parsed.error.empty() ? "wrong arguments" : parsed.error) << "\n"
        << "usage: kestrin-publish check URL [--full] [--json] [--timeout SECONDS] [--save DIR]\n";
    return kExitTrouble;
  }
  CheckOptions options;
  options.base = parsed.positional[0];
  options.everyPiece = parsed.has("--full");
  options.timeout = std::chrono::seconds(timeout);
  options.saveFolder = parsed.value("--save");
  const CheckRun run = runCheck(options);
  if (parsed.has("--json")) printAsJson(run, options.base, out);
  else printForPerson(run, options.base, out);
  // The exit code comes from the findings alone and is the same for both output forms.
  return run.findings.exitCode();
}

}  // namespace kestrin::publish
