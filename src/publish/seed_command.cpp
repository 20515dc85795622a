// kestrin-publish seed TORRENT FOLDER [--listen ADDRESS:PORT] [--upload-limit KIB_PER_S]
//     [--status-every SECONDS] [--status-file FILE] [--max-seconds SECONDS]
//     [--choker round_robin|fastest_upload|anti_leech] [--piece-quota N]
//     [--unchoke-slots N|unlimited] [--super-seeding on|off] [--dial-out on|off]
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "common/stop_signals.h"
#include "engine/load_torrent.h"
#include "publish/command_line.h"
#include "publish/commands.h"
#include "publish/seed_session.h"
#include "publish/torrent_review.h"

namespace kestrin::publish {
namespace {

constexpr const char* kUsage =
    "usage: kestrin-publish seed TORRENT FOLDER [--listen ADDRESS:PORT] [--upload-limit KIB_PER_S]\n"
    "         [--status-every SECONDS] [--status-file FILE] [--max-seconds SECONDS]\n"
    "         [--choker round_robin|fastest_upload|anti_leech] [--piece-quota N]\n"
    "         [--unchoke-slots N|unlimited] [--super-seeding on|off] [--dial-out on|off]\n";
constexpr std::chrono::seconds kCheckLimit{3600};

std::string now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%F %T", &local);
  return text;
}

std::string statusLine(const SeedStatus& s) {
  char text[160];
  std::snprintf(text, sizeof text, "%s peers %d, upload %.2f MiB/s, copies served %.2f (%.1f MiB)", now().c_str(),
                s.peers, static_cast<double>(s.uploadRate) / (1024 * 1024), s.copies,
                static_cast<double>(s.uploaded) / (1024 * 1024));
  return text;
}

// key=value lines, replaced whole (written beside, then renamed).
void writeStatusFile(const std::string& file, const SeedStatus& s) {
  if (file.empty()) return;
  const std::string partial = file + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << "uploaded=" << s.uploaded << "\npeers=" << s.peers << "\nupload_rate=" << s.uploadRate
        << "\ncopies=" << s.copies << "\n";
    if (!out.flush()) return;
  }
  std::error_code error;
  std::filesystem::rename(partial, file, error);
}

bool readWholeNumber(const Arguments& parsed, const char* name, long long low, long long high, long long& value) {
  if (!parsed.has(name)) return true;
  return readNumber(parsed.value(name), value) && value >= low && value <= high;
}

}  // namespace

int runSeedCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Before any thread starts: SIGINT and SIGTERM are taken by the wait below only.
  const StopSignals stop;
  const Arguments parsed = parseArguments(
      args, {"--listen", "--upload-limit", "--status-every", "--status-file", "--max-seconds", "--choker",
             "--piece-quota", "--unchoke-slots", "--super-seeding", "--dial-out"}, {});
  const auto fail = [&](const std::string& why) {
    err << "kestrin-publish seed: " << why << "\n" << kUsage;
    return kExitTrouble;
  };
  if (!parsed.error.empty()) return fail(parsed.error);
  if (parsed.positional.size() != 2) return fail("give the torrent and the folder that holds its files");

  SeedOptions options;
  long long uploadKib = 0, every = 60, maxSeconds = 0, quota = options.settings.pieceQuota, slots = options.settings.unchokeSlots;
  if (!readWholeNumber(parsed, "--upload-limit", 0, 2'000'000, uploadKib) ||
      !readWholeNumber(parsed, "--status-every", 1, 86400, every) ||
      !readWholeNumber(parsed, "--max-seconds", 1, 100LL * 365 * 86400, maxSeconds) ||
      !readWholeNumber(parsed, "--piece-quota", 1, 1000000, quota)) {
    return fail("--upload-limit, --status-every, --max-seconds and --piece-quota take whole numbers");
  }
  if (parsed.has("--unchoke-slots") && parsed.value("--unchoke-slots") == "unlimited") slots = -1;
  else if (!readWholeNumber(parsed, "--unchoke-slots", 1, 100000, slots)) return fail("--unchoke-slots takes N or unlimited");
  if (parsed.has("--choker") && !chokerByName(parsed.value("--choker"), options.settings.choker)) {
    return fail("--choker takes round_robin, fastest_upload or anti_leech");
  }
  for (const auto& [name, flag] : {std::pair{"--super-seeding", &options.settings.superSeeding},
                                    std::pair{"--dial-out", &options.settings.dialOut}}) {
    if (!parsed.has(name)) continue;
    const std::string value = parsed.value(name);
    if (value != "on" && value != "off") return fail(std::string(name) + " takes on or off");
    *flag = value == "on";
  }
  options.settings.pieceQuota = static_cast<int>(quota);
  options.settings.unchokeSlots = static_cast<int>(slots);
  options.uploadLimit = static_cast<int>(uploadKib * 1024);
  options.listen = parsed.value("--listen", options.listen);
  options.folder = parsed.positional[1];

  std::ifstream in(parsed.positional[0], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::shared_ptr<lt::torrent_info> torrent;
  if (bytes.empty() || loadTorrent(bytes, torrent) != EngineResult::Ok) {
    err << "kestrin-publish seed: " << parsed.positional[0] << " is not a torrent\n";
    return kExitTrouble;
  }
  options.torrent = torrent;

  SeedSession session;
  std::string detail;
  switch (session.start(options, kCheckLimit, detail)) {
    case SeedStart::Seeding: break;
    case SeedStart::DataIncomplete:
      err << "kestrin-publish seed: " << options.folder.string() << " does not hold the torrent's data (" << detail
          << "): a seeder needs all of it\n";
      return kExitTrouble;
    case SeedStart::ListenFailed:
    case SeedStart::Failed:
      err << "kestrin-publish seed: " << detail << "\n";
      return kExitTrouble;
  }
  const std::string file = parsed.value("--status-file");
  out << now() << " seeding \"" << printable(torrent->name()) << "\" (" << infoHashHex(*torrent) << ") on "
      << options.listen << " (port " << session.port() << "), RC4 forced, TCP, upload "
      << (uploadKib > 0 ? std::to_string(uploadKib) + " KiB/s at most" : std::string("not capped")) << ", choker "
      << chokerName(options.settings.choker) << ", piece quota " << options.settings.pieceQuota << ", unchoke slots "
      << (options.settings.unchokeSlots < 0 ? std::string("unlimited") : std::to_string(options.settings.unchokeSlots))
      << ", super-seeding " << (options.settings.superSeeding ? "on" : "off") << ", dialling out "
      << (options.settings.dialOut ? "on" : "off") << std::endl;
  writeStatusFile(file, session.status());

  const auto started = std::chrono::steady_clock::now();
  auto nextLine = started + std::chrono::seconds(every);
  bool stopped = false;
  while (!stopped) {
    stopped = stop.wait(std::chrono::seconds(1));
    for (const std::string& news : session.trackerNews()) out << now() << " tracker " << printable(news) << std::endl;
    const auto t = std::chrono::steady_clock::now();
    if (maxSeconds > 0 && t - started >= std::chrono::seconds(maxSeconds)) stopped = true;
    if (t >= nextLine || stopped) {
      const SeedStatus s = session.status();
      out << statusLine(s) << (stopped ? ", stopping" : "") << std::endl;
      writeStatusFile(file, s);
      nextLine += std::chrono::seconds(every);
    }
  }
  session.stop();
  out << now() << " stopped" << std::endl;
  return 0;
}

}  // namespace kestrin::publish
