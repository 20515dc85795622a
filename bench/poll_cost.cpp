// What the progress monitor's poll costs: the engine downloads from a loopback swarm held
// to a slow rate, and the 200 ms poll loop runs as the window runs it, in four phases of
// equal length: downloading with and without the poll, then paused with and without it.
// Each phase gives the process's CPU time (every thread: the engine's, libtorrent's and
// the poll's own), the polling thread's CPU time and the mean time one poll takes.
//
//   bench_poll_cost CONTENT_SERVER_BASE DESTINATION [PHASE_SECONDS]
//
// The poll is the engine's one snapshot read where the engine has one, else the five
// queries the window used to make (isPaused, getStatus, getTotalSize, isComplete,
// hasFileError), so that the same file builds against either engine. Run it through
// bench/poll_cost.bash, which starts the swarm in a private network namespace.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/content_server.h"
#include "engine/download_engine.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollPeriod = std::chrono::milliseconds(200);

struct Answers {
  bool paused = false;
  bool complete = false;
  bool fileError = false;
  std::int64_t done = 0;
  std::int64_t total = 0;
};

template <typename Engine>
Answers pollOnce(Engine& engine) {
  Answers a;
  if constexpr (requires { engine.poll(); }) {
    const auto job = engine.poll();
    a = {job.paused, job.complete, job.fileError, job.status.totalDone, job.totalSize};
  } else {
    a.paused = engine.isPaused();
    kestrin::DownloadStatus status;
    engine.getStatus(status);
    a.done = status.totalDone;
    a.total = engine.getTotalSize();
    a.complete = engine.isComplete();
    a.fileError = engine.hasFileError();
  }
  return a;
}

double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// One phase: sleeps in 200 ms steps for `seconds`, polling on each step when asked.
// Returns false when the download completed or failed meanwhile (the figures would not
// be a download's).
bool phase(kestrin::DownloadEngine& engine, const char* name, bool polling, int seconds) {
  const double cpu0 = processCpuSeconds();
  const double thread0 = threadCpuSeconds();
  const auto began = Clock::now();
  const std::int64_t done0 = pollOnce(engine).done;
  double pollSeconds = 0;
  int polls = 0;
  bool usable = true;
  for (int step = 0; step < seconds * 5; ++step) {
    if (polling) {
      const auto t = Clock::now();
      const Answers a = pollOnce(engine);
      pollSeconds += std::chrono::duration<double>(Clock::now() - t).count();
      ++polls;
      if (a.complete || a.fileError) usable = false;
    }
    std::this_thread::sleep_for(kPollPeriod);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - began).count();
  const double cpu = processCpuSeconds() - cpu0;
  const double thread = threadCpuSeconds() - thread0;
  const std::int64_t done = pollOnce(engine).done - done0;
  std::printf("phase=%s polls=%d wall_s=%.2f process_cpu_ms_per_s=%.2f poll_thread_cpu_ms_per_s=%.3f "
              "poll_us_mean=%.1f downloaded_kib=%lld usable=%d\n",
              name, polls, wall, cpu * 1000 / wall, thread * 1000 / wall,
              polls > 0 ? pollSeconds * 1e6 / polls : 0.0, static_cast<long long>(done / 1024),
              usable ? 1 : 0);
  std::fflush(stdout);
  return usable;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: bench_poll_cost CONTENT_SERVER_BASE DESTINATION [PHASE_SECONDS]\n");
    return 2;
  }
  const int seconds = argc == 4 ? std::atoi(argv[3]) : 10;
  if (seconds <= 0 || seconds > 600) {
    std::fprintf(stderr, "bench_poll_cost: PHASE_SECONDS is 1 to 600\n");
    return 2;
  }
  std::filesystem::create_directories(argv[2]);
  kestrin::DownloadEngine engine;
  if (const auto r = engine.init(argv[1], kestrin::configDocumentPath(1)); r != kestrin::EngineResult::Ok) {
    std::fprintf(stderr, "bench_poll_cost: init failed (%d)\n", kestrin::codeOf(r));
    return 1;
  }
  if (const auto r = engine.start(argv[2]); r != kestrin::EngineResult::Ok) {
    std::fprintf(stderr, "bench_poll_cost: start failed (%d)\n", kestrin::codeOf(r));
    return 1;
  }
  // Under way first: the first bytes from the seeder (at most 30 s).
  for (int i = 0; i < 150 && pollOnce(engine).done == 0; ++i) std::this_thread::sleep_for(kPollPeriod);
  if (pollOnce(engine).done == 0) {
    std::fprintf(stderr, "bench_poll_cost: nothing arrived in 30 s\n");
    return 1;
  }
  bool ok = phase(engine, "downloading", true, seconds) && phase(engine, "downloading-no-poll", false, seconds);
  engine.pause();
  ok = phase(engine, "paused", true, seconds) && phase(engine, "paused-no-poll", false, seconds) && ok;
  // No finish: it would write resume data; the engine goes with the process.
  std::fflush(stdout);
  std::_Exit(ok ? 0 : 1);
}
