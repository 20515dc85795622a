// One player of the launch-day lab: the window's workflow without the window, over the
// real engine. Version check (with the one retry on an empty base address), free-space
// check, start, the 200 ms poll (a file error gets one pause and resume, as a player
// would press them), finish (usage report, background seeding per the document), end.
//
//   lab_player CONTENT_SERVER_BASE DESTINATION [--timeout SECONDS]
//
// Prints "complete" on standard output when the poll sees the file complete, "handoff"
// when the workflow reaches the hand-off to the installer (after finish: the report and
// any background seeding), each at once, so that the lab can time them; then one line at
// the end:
//   ok=1 step=done code=0 completion_s=12.345 bytes=N cpu_s=1.23 peak_rss_kib=N file_errors=0
//   redundant_bytes=N
// completion_s runs from `start` to the poll that saw the file complete; redundant_bytes
// is what arrived twice or failed its hash check (the library's counters), read then. Exit code 0 on
// success, 1 on a failed step (step= names it), 2 on a usage error.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <libtorrent/torrent_status.hpp>

#include "common/text.h"
#include "engine/download_engine.h"
#include "env/default_destination.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollPeriod = std::chrono::milliseconds(200);
constexpr const char* kSeedDocumentPath = "/games/arvik/seed/arvik.php?x=";

struct Outcome {
  bool ok = false;
  const char* step = "init";
  int code = 0;
  double completionSeconds = 0;
  std::int64_t bytes = 0;
  std::int64_t redundantBytes = 0;
  int fileErrors = 0;
};

// Payload that arrived more than once (the end game's duplicates, a web seed's reply to
// pieces that peers had sent first) or failed its hash check.
std::int64_t redundantBytes(kestrin::DownloadEngine& engine) {
  try {
    const lt::torrent_status status = engine.handle().status(lt::status_flags_t{});
    return status.total_redundant_bytes + status.total_failed_bytes;
  } catch (const std::exception&) {
    return 0;
  }
}

// The version check as the window makes it: a fresh query number against the cache of
// any proxy, and one more try with an empty base address when the first one fails.
kestrin::EngineResult checkLatestVersion(kestrin::EngineApi& engine, const std::string& base) {
  std::random_device entropy;
  const std::string path = kSeedDocumentPath + std::to_string(entropy() % 32768);
  const kestrin::EngineResult first = engine.init(base, path);
  if (first == kestrin::kEngineOk) return first;
  return engine.init("", path);
}

// Whether the destination's volume holds what is still missing, counted in whole
// megabytes as the window counts it: exactly as many free megabytes as needed is short.
bool enoughFreeSpace(kestrin::EngineApi& engine, const std::filesystem::path& destination) {
  std::int64_t missing = 0;
  for (const auto& file : engine.getFileList()) {
    std::error_code error;
    if (!std::filesystem::exists(destination / file, error)) missing += engine.getFileSize(file);
  }
  const std::int64_t free = kestrin::getFreeDiskSpaceMB(kestrin::utf8ToWide(destination.string()));
  return free >= missing / 1024 / 1024 + 1;
}

Outcome run(const std::string& base, const std::filesystem::path& destination,
            std::chrono::seconds timeout) {
  kestrin::DownloadEngine& engine = kestrin::DownloadEngine::instance();
  Outcome outcome;
  outcome.code = checkLatestVersion(engine, base);
  if (outcome.code != kestrin::kEngineOk) return outcome;

  outcome.step = "space";
  if (!enoughFreeSpace(engine, destination)) return outcome;

  outcome.step = "start";
  const auto started = Clock::now();
  outcome.code = engine.start(destination.string());
  if (outcome.code != kestrin::kEngineOk) return outcome;

  outcome.step = "download";
  const auto deadline = started + timeout;
  while (true) {
    // One snapshot per poll, as the window takes it.
    const kestrin::JobSnapshot job = engine.poll();
    if (job.complete) break;
    if (job.fileError) {
      ++outcome.fileErrors;
      if (outcome.fileErrors > 1) {
        outcome.step = "file";
        return outcome;
      }
      engine.pause();
      outcome.code = engine.resume();
      if (outcome.code != kestrin::kEngineOk) {
        outcome.step = "resume";
        return outcome;
      }
    }
    if (Clock::now() >= deadline) {
      outcome.step = "timeout";
      return outcome;
    }
    std::this_thread::sleep_for(kPollPeriod);
  }
  outcome.completionSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("complete\n");
  std::fflush(stdout);
  outcome.bytes = engine.poll().totalSize;
  outcome.redundantBytes = redundantBytes(engine);

  outcome.step = "finish";
  outcome.code = engine.finish();
  // The window ignores finish's result too: the report and the seeding are best effort.
  std::printf("handoff\n");
  std::fflush(stdout);
  outcome.ok = true;
  outcome.step = "done";
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lab_player CONTENT_SERVER_BASE DESTINATION [--timeout SECONDS]\n");
    return 2;
  }
  long timeoutSeconds = 600;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--timeout") timeoutSeconds = std::strtol(argv[i + 1], nullptr, 10);
  }
  if (timeoutSeconds <= 0) timeoutSeconds = 600;

  const Outcome outcome = run(argv[1], argv[2], std::chrono::seconds(timeoutSeconds));

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("ok=%d step=%s code=%d completion_s=%.3f bytes=%lld cpu_s=%.3f peak_rss_kib=%ld "
              "file_errors=%d redundant_bytes=%lld\n",
              outcome.ok ? 1 : 0, outcome.step, outcome.code, outcome.completionSeconds,
              static_cast<long long>(outcome.bytes), cpuSeconds, usage.ru_maxrss, outcome.fileErrors,
              static_cast<long long>(outcome.redundantBytes));
  std::fflush(nullptr);
  // Like the window after its hand-off: no static object is torn down under the engine's
  // threads, which finish has already left with nothing to do.
  ::_exit(outcome.ok ? 0 : 1);
}
