// Finishing the job: the usage report, background seeding, the resume data file, and
// what the engine answers once the torrent has left the session.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_info.hpp>

#include "download_job_fixture.h"
#include "report_receiver.h"
#include "seeder.h"
#include "tracker.h"
#include "web_seed.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kPayloadSize = 3 * 1024 * 1024;
constexpr int kPieceSize = 64 * 1024;

// Starts the file as a program, as the window hands over to the installer; returns the
// error of the start (0 when it ran).
int runProgram(const std::filesystem::path& file) {
  ::chmod(file.c_str(), 0755);
  std::string path = file.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ);
  if (error == 0) ::waitpid(pid, nullptr, 0);
  return error;
}

std::map<std::string, std::string> formFields(const std::string& body) {
  std::map<std::string, std::string> fields;
  std::size_t begin = 0;
  while (begin < body.size()) {
    std::size_t end = body.find('&', begin);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(begin, end - begin);
    fields[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
    begin = end + 1;
  }
  return fields;
}

TEST_F(DownloadJobTest, FinishOfACompleteJobReportsSeedsDeletesResumeDataAndKeepsTheFile) {
  tools::ReportReceiver receiver;
  tools::WebSeed webSeed(seedDir());
  // The installer is a script that runs /bin/true, so the test can start it.
  const std::string torrent = makeInstallerTorrent(kPayloadSize, {}, {webSeed.urlFor("Setup.exe")},
                                                   kPieceSize, "#!/bin/true\n");
  auto engine = initEngine(torrent, {{"reportHost", receiver.url()},
                                     {"reportProtocol", "http"},
                                     {"reportType", "5"},
                                     {"reportID", "9"},
                                     {"seedingDuration", "2"},
                                     {"upBackground", "12345"},
                                     {"maxUploadBackground", "-3"}});
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  // Finished at once: the download from the web seed takes well under a second, and
  // the library adds a second's payload to its all-time count only a tick later; the
  // report must count it all the same.
  ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 30s));
  // A resume data file of an earlier run: finish deletes it.
  const auto resumeFile = downloadDir() / "Setup.exe.fastresume";
  std::ofstream(resumeFile) << "d4:name9:Setup.exee";

  // The update worker finishes while the window keeps asking the engine.
  std::atomic<bool> finishing{true};
  std::thread window([&] {
    for (int i = 0; i < 1000 && finishing.load(); ++i) {
      DownloadStatus polled;
      engine->getStatus(polled);
      EXPECT_TRUE(engine->isComplete());
      engine->isPaused();
      engine->getTotalSize();
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(engine->finish(), EngineResult::Ok);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 2s);  // the background seeding
  finishing = false;
  window.join();
  const lt::settings_pack seeding = engine->session()->get_settings();
  EXPECT_EQ(seeding.get_int(lt::settings_pack::upload_rate_limit), 12345);
  EXPECT_EQ(seeding.get_int(lt::settings_pack::unchoke_slots_limit), -1);  // negative: no limit
  EXPECT_FALSE(std::filesystem::exists(resumeFile));
  EXPECT_TRUE(downloadMatchesPayload());
  // The torrent has left the session and its files are closed: the installer starts.
  EXPECT_TRUE(engine->session()->get_torrents().empty());
  EXPECT_EQ(runProgram(downloadDir() / "Setup.exe"), 0);

  // One report, taken before the seeding; web seed bytes are not counted apart.
  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto fields = formFields(requests[0].body);
  EXPECT_EQ(fields.at("Type"), "5");
  EXPECT_EQ(fields.at("ID"), "9");
  EXPECT_EQ(fields.at("totalDone"), std::to_string(kPayloadSize));
  // All of it, once: a second counted twice (the all-time counter and the since-start one
  // added together) would show as up to twice the payload. The margin is for pieces a web
  // seed sends twice near the end.
  EXPECT_GE(std::stoll(fields.at("allTimeDownload")), static_cast<long long>(kPayloadSize));
  EXPECT_LE(std::stoll(fields.at("allTimeDownload")), static_cast<long long>(kPayloadSize + 4 * kPieceSize));
  EXPECT_EQ(fields.at("downloadFromUrlSeeds"), "0");

  // Answers after finish: as they were when finish removed the torrent.
  EXPECT_TRUE(engine->isComplete());
  EXPECT_TRUE(engine->isStarted());
  EXPECT_TRUE(engine->isPaused());
  DownloadStatus status;
  EXPECT_EQ(engine->getStatus(status), EngineResult::Ok);
  EXPECT_EQ(status.totalDone, static_cast<std::int64_t>(kPayloadSize));
  EXPECT_FLOAT_EQ(status.doneRatio, 1.0f);
  EXPECT_EQ(status.peers, 0);
  EXPECT_EQ(engine->installerPath(), "Setup.exe");
  // The snapshot that the queries read stays as finish left it.
  const JobSnapshot after = engine->poll();
  EXPECT_EQ(after.state, JobState::Finished);
  EXPECT_TRUE(after.complete);
  EXPECT_TRUE(after.paused);
  EXPECT_FALSE(after.fileError);
  EXPECT_EQ(after.status.totalDone, static_cast<std::int64_t>(kPayloadSize));
  EXPECT_EQ(after.totalSize, static_cast<std::int64_t>(kPayloadSize));
  EXPECT_EQ(engine->pause(), EngineResult::Ok);
  EXPECT_EQ(engine->resume(), EngineResult::Ok);

  // A second finish does nothing, also after pause and resume.
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(engine->finish(), EngineResult::Ok);
  EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);
  EXPECT_EQ(receiver.requests().size(), 1u);
  EXPECT_TRUE(engine->poll().paused);  // pause and resume after finish changed nothing
}

// A second finish while the first still seeds in the background waits for it and gives
// its result; the job is finished and reported once. Here the library's tick has already
// added the payload to its all-time counter when finish reports: the report counts it
// once, not once more from the since-start counter.
TEST_F(DownloadJobTest, FinishWhileAnotherFinishSeedsWaitsForItAndReportsOnce) {
  constexpr std::int64_t kSize = 256 * 1024;
  tools::ReportReceiver receiver;
  tools::WebSeed webSeed(seedDir());
  const std::string torrent = makeInstallerTorrent(kSize, {}, {webSeed.urlFor("Setup.exe")});
  auto engine = initEngine(torrent, {{"reportHost", receiver.url()},
                                     {"reportProtocol", "http"},
                                     {"seedingDuration", "2"}});
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->start(downloadDir().string()), EngineResult::Ok);
  ASSERT_TRUE(waitUntil([&] { return engine->isComplete(); }, 30s));
  ASSERT_TRUE(waitUntil([&] { return engine->handle().status().all_time_download >= kSize; }, 10s));

  EngineResult firstResult = static_cast<EngineResult>(-1);
  std::thread first([&] { firstResult = engine->finish(); });
  std::this_thread::sleep_for(500ms);  // the first is seeding by now
  const auto secondBegan = std::chrono::steady_clock::now();
  const EngineResult second = engine->finish();
  // The first seeds for 2 s from its start: the second returns only once that is done.
  EXPECT_GE(std::chrono::steady_clock::now() - secondBegan, 1s);
  first.join();
  EXPECT_EQ(firstResult, EngineResult::Ok);
  EXPECT_EQ(second, EngineResult::Ok);
  EXPECT_TRUE(engine->session()->get_torrents().empty());
  const auto requests = receiver.requests();
  ASSERT_EQ(requests.size(), 1u);
  const long long reported = std::stoll(formFields(requests[0].body).at("allTimeDownload"));
  EXPECT_GE(reported, kSize);
  EXPECT_LE(reported, kSize + kSize / 4);
}

// An incomplete job (no source at all) writes its resume data; it is reported only
// when the policy says so. A resume data file that is empty or not resume data at all
// does not keep the job from starting, and is replaced by a good one.
TEST_F(DownloadJobTest, FinishOfAnIncompleteJobWritesResumeDataAndReportsOnlyWhenAsked) {
  const std::string torrent = makeInstallerTorrent(256 * 1024);
  for (const bool reportNotFinish : {false, true}) {
    tools::ReportReceiver receiver;
    const auto folder = downloadDir() / (reportNotFinish ? "reported" : "quiet");
    std::filesystem::create_directories(folder);  // the window checks it exists
    const auto resumeFile = folder / "Setup.exe.fastresume";
    std::ofstream(resumeFile) << (reportNotFinish ? "" : "not bencoded");
    auto engine = initEngine(torrent, {{"reportHost", receiver.url()},
                                       {"reportNotFinish", reportNotFinish ? "true" : "false"}});
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->start(folder.string()), EngineResult::Ok);
    EXPECT_FALSE(engine->isComplete());
    EXPECT_EQ(engine->finish(), EngineResult::Ok);
    const std::string saved = fileBytes(resumeFile);
    lt::error_code error;
    const lt::add_torrent_params resumed = lt::read_resume_data(saved, error);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(resumed.info_hashes, lt::torrent_info(torrent, lt::from_span).info_hashes());
    EXPECT_EQ(receiver.requests().size(), reportNotFinish ? 1u : 0u);
    EXPECT_FALSE(engine->isComplete());
    EXPECT_EQ(engine->finish(), EngineResult::Ok);
    EXPECT_EQ(receiver.requests().size(), reportNotFinish ? 1u : 0u);
  }
}

// The seeder stops midway; the resume data lets a new engine on the same folder fetch
// only what was missing.
TEST_F(DownloadJobTest, ResumeDataSavesWhatWasDownloaded) {
  tools::Tracker tracker;
  const std::string torrent = makeInstallerTorrent(kPayloadSize, {tracker.announceUrl()}, {}, kPieceSize);
  tools::Seeder seeder(torrent, seedDir(), {.uploadRateLimit = 600000});
  ASSERT_TRUE(seeder.start());
  ASSERT_TRUE(tracker.waitForPeer(seeder.port(), 10s));

  auto first = initEngine(torrent, {}, {{"min_reconnect_time", "1"}});
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->start(downloadDir().string()), EngineResult::Ok);
  ASSERT_TRUE(waitUntil([&] { return totalDone(*first) >= 1024 * 1024; }, 20s));
  seeder.stop();
  const std::int64_t uploadedFirst = seeder.uploadedBytes();
  ASSERT_FALSE(first->isComplete());
  EXPECT_EQ(first->finish(), EngineResult::Ok);
  const std::int64_t had = totalDone(*first);
  ASSERT_TRUE(std::filesystem::exists(downloadDir() / "Setup.exe.fastresume"));
  first.reset();

  seeder.setUploadRateLimit(0);
  ASSERT_TRUE(seeder.start());
  auto second = initEngine(torrent, {}, {{"min_reconnect_time", "1"}});
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->start(downloadDir().string()), EngineResult::Ok);
  ASSERT_TRUE(waitUntil([&] { return second->isComplete(); }, 30s));
  EXPECT_TRUE(downloadMatchesPayload());
  const std::int64_t uploadedSecond = seeder.uploadedBytes() - uploadedFirst;
  // Only the missing part, give or take pieces that were under way (the resume data also
  // keeps the blocks of unfinished pieces). Fetching it all again would be 1 MiB more.
  const std::int64_t missing = static_cast<std::int64_t>(kPayloadSize) - had;
  EXPECT_LE(uploadedSecond, missing + 4 * kPieceSize);
  EXPECT_GE(uploadedSecond, missing - 4 * kPieceSize);
}

}  // namespace
}  // namespace kestrin
