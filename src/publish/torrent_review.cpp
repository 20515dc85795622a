#include "publish/torrent_review.h"

#include <cstdio>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/hex.hpp>

#include "engine/torrent_files.h"

namespace kestrin::publish {
namespace {

constexpr int kMaxPathFindings = 5;

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  if (out.size() > 120) {
    out.resize(117);
    out += "...";
  }
  return out;
}

namespace {

// The file paths exactly as the torrent's info dictionary spells them (name, then the
// elements of each file's path, joined by "/"); empty when it has no v1 file list.
std::vector<std::string> rawPaths(const std::string& bytes) {
  lt::error_code error;
  const lt::bdecode_node root = lt::bdecode(bytes, error);
  if (error || root.type() != lt::bdecode_node::dict_t) return {};
  const lt::bdecode_node info = root.dict_find_dict("info");
  if (!info) return {};
  const std::string name(info.dict_find_string_value("name"));
  const lt::bdecode_node files = info.dict_find_list("files");
  if (!files) return {name};
  std::vector<std::string> paths;
  for (int i = 0; i < files.list_size(); ++i) {
    const lt::bdecode_node path = files.list_at(i).dict_find_list("path");
    std::string joined = name;
    for (int e = 0; path && e < path.list_size(); ++e) {
      joined += '/';
      joined += std::string(path.list_at(e).string_value());
    }
    paths.push_back(joined);
  }
  return paths;
}

}  // namespace

std::string byteSize(double bytes) {
  char text[32];
  if (bytes >= 1024.0 * 1024 * 1024) std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024 * 1024));
  else if (bytes >= 1024.0 * 1024) std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024));
  else if (bytes >= 1024) std::snprintf(text, sizeof text, "%.0f KiB", bytes / 1024);
  else std::snprintf(text, sizeof text, "%.0f bytes", bytes);
  return text;
}

std::string infoHashHex(const lt::torrent_info& torrent) {
  const lt::info_hash_t hashes = torrent.info_hashes();
  return lt::aux::to_hex(hashes.has_v1() ? hashes.v1 : hashes.get_best());
}

void reviewTorrent(const std::string& bytes, const lt::torrent_info& torrent, Findings& findings) {
  const lt::file_storage& files = torrent.files();

  // libtorrent turns a path it will not write as given (".." and "." elements, absolute
  // paths, separators inside an element, over-long names) into another one. The players'
  // files then land under other names than the publisher meant; a path that climbs out
  // of the folder is also a sign of a torrent made to harm.
  const std::vector<std::string> raw = rawPaths(bytes);
  int odd = 0;
  for (const lt::file_index_t i : files.file_range()) {
    const auto index = static_cast<std::size_t>(static_cast<int>(i));
    if (index >= raw.size() || files.pad_file_at(i)) continue;
    const std::string saved = files.file_path(i);
    if (raw[index] == saved) continue;
    if (++odd <= kMaxPathFindings) {
      findings.add(Severity::Error, "torrent",
                   "file " + std::to_string(index) + " has the path \"" + printable(raw[index]) +
                       "\", which is not a plain relative path: players' downloaders save it as \"" +
                       printable(saved) + "\"");
    }
  }
  if (odd > kMaxPathFindings) {
    findings.add(Severity::Error, "torrent",
                 std::to_string(odd - kMaxPathFindings) + " more files with such paths");
  }

  if (installerPathOf(torrent).empty()) {
    findings.add(Severity::Warning, "torrent",
                 "no file name ends in \".exe\": the downloader finds no installer to start");
  }
  if (!torrent.info_hashes().has_v1()) {
    findings.add(Severity::Warning, "torrent",
                 "no v1 info-hash (a v2-only torrent): clients that speak v1 only cannot join the swarm");
  }
  if (torrent.trackers().empty()) {
    findings.add(Severity::Warning, "torrent", "no tracker: players find no peers but through DHT");
  }
  if (torrent.web_seeds().empty()) {
    findings.add(Severity::Warning, "torrent",
                 "no web seed: until a seeder answers, players have nowhere to download from");
  }
}

}  // namespace kestrin::publish
