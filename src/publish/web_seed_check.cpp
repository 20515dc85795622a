/*
 * Asks each URL-type web seed of a torrent for the torrent's files over HTTP and compares the
 * answers with the torrent's own data. A first pass requests one byte per file, stopping at the
 * first that fails, to learn the file's size and whether ranges are answered. A second pass
 * rebuilds chosen pieces from range requests and compares their hashes. It runs only for a seed
 * whose files passed the first and a torrent with v1 hashes. The requests to one seed share one
 * session, and results go into the caller's findings.
 */
#include "publish/web_seed_check.h"

#include <algorithm>
#include <cstdio>

#include <curl/curl.h>
#include <libtorrent/hasher.hpp>

#include "common/http_session.h"
#include "publish/torrent_review.h"

namespace kestrin::publish {
namespace {

// Differing pieces reported for one seed before the check gives it up, so a wholly different file
// does not give an error for every piece.
constexpr int kMaxMismatches = 3;
// libtorrent follows a web seed's redirect (it takes the new address as the web seed), so
// the check does too, as far as this.
constexpr int kRedirects = 5;

// Must be given one path element at a time: a "/" would come out as "%2F". libcurl allocates the
// result, hence the copy and curl_free; if it returns null, the element is used unescaped.
std::string escaped(const std::string& element) {
  char* e = curl_easy_escape(nullptr, element.c_str(), static_cast<int>(element.size()));
  if (e == nullptr) return element;
  std::string out(e);
  curl_free(e);
  return out;
}

// "/"-separated path, each element escaped.
std::string escapedPath(const std::string& path) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    // For the last element slash is npos; the count is then still huge and substr stops at the end
    // of the text.
    out += escaped(path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

// Both ends are inclusive, as in an HTTP Range header: range(0, 0) asks for one byte.
std::string range(std::int64_t first, std::int64_t last) {
  return std::to_string(first) + "-" + std::to_string(last);
}

// The total of "Content-Range: bytes a-b/TOTAL"; -1 when absent or unknown.
std::int64_t rangeTotal(const HttpAnswer& answer) {
  const auto it = answer.headers.find("content-range");
  if (it == answer.headers.end()) return -1;
  const auto slash = it->second.rfind('/');
  if (slash == std::string::npos || it->second.compare(slash + 1, std::string::npos, "*") == 0) return -1;
  return std::atoll(it->second.c_str() + slash + 1);
}

std::string failure(const HttpAnswer& answer) {
  std::string text = outcomeText(answer.outcome);
  if (!answer.detail.empty()) text += " (" + answer.detail + ")";
  return text;
}

// Size and byte ranges of one file at the web seed; false when the file is not usable.
bool checkFile(HttpSession& session, const std::string& url, std::int64_t size, const std::string& agent,
               const std::string& topic, Findings& findings) {
  // One byte is enough, because the Content-Range of a partial answer also carries the file's
  // total size.
  const HttpAnswer answer = session.get(url, {range(0, 0), agent, kRedirects});
  // Tested before the broader condition below, which would also catch this case but with a less
  // telling message.
  if (answer.outcome == HttpOutcome::NotPartial && answer.status == 200) {
    findings.add(Severity::Error, topic,
                 "answers a Range request with the whole file (HTTP 200): players' downloaders "
                 "take only byte ranges from a web seed, so it serves them nothing");
    return false;
  }
  if (answer.outcome == HttpOutcome::NotPartial || (answer.outcome == HttpOutcome::Ok && answer.status != 206)) {
    findings.add(Severity::Error, topic,
                 "answers HTTP " + std::to_string(answer.status) + " for " + url);
    return false;
  }
  if (answer.outcome != HttpOutcome::Ok) {
    findings.add(Severity::Error, topic, failure(answer));
    return false;
  }
  const std::int64_t total = rangeTotal(answer);
  // An absent or unknown total arrives as -1, which equals no file size, so it is refused here
  // too.
  if (total != size) {
    findings.add(Severity::Error, topic,
                 "serves " + (total < 0 ? std::string("a file of unknown size") : std::to_string(total) + " bytes") +
                     " where the torrent has " + std::to_string(size) + ": not the torrent's file");
    return false;
  }
  findings.add(Severity::Ok, topic, "serves " + std::to_string(size) + " bytes and answers Range requests");
  if (!answer.url.empty() && answer.url != url) {
    findings.add(Severity::Info, topic,
                 "redirects " + printable(url) + " to " + printable(answer.url) +
                     " (the downloader follows a web seed's redirect)");
  }
  return true;
}

}  // namespace

std::string webSeedFileUrl(const std::string& seed, const lt::torrent_info& torrent, lt::file_index_t file) {
  const lt::file_storage& files = torrent.files();
  // A single-file torrent's seed without a trailing "/" is already the file's address. Otherwise
  // the torrent's path is appended: a seed ending in "/dl" and the file "game/a b.bin" give
  // "/dl/game/a%20b.bin".
  if (files.num_files() == 1 && seed.empty() == false && seed.back() != '/') return seed;
  std::string base = seed;
  if (base.empty() || base.back() != '/') base += '/';
  return base + escapedPath(files.file_path(file));
}

std::vector<int> piecesToCheck(int pieces, bool everyPiece, int count) {
  std::vector<int> list;
  if (pieces <= 0) return list;
  if (everyPiece || count >= pieces) {
    for (int i = 0; i < pieces; ++i) list.push_back(i);
    return list;
  }
  // At least two, so that the first and last pieces are both taken and the division by count - 1
  // below is never by zero.
  count = std::max(count, 2);
  for (int k = 0; k < count; ++k) {
    // Rounds down, yet lands exactly on both ends: 11 pieces with a count of 4 give 0, 3, 6 and
    // 10. The product is formed in 64 bits so it cannot overflow int.
    const int piece = static_cast<int>(static_cast<long long>(k) * (pieces - 1) / (count - 1));
    // With a single piece and a count raised to 2, both steps give piece 0; it is listed once.
    if (list.empty() || list.back() != piece) list.push_back(piece);
  }
  return list;
}

void checkWebSeeds(const lt::torrent_info& torrent, const WebSeedCheckOptions& options, Findings& findings) {
  const lt::file_storage& files = torrent.files();
  for (const lt::web_seed_entry& seed : torrent.web_seeds()) {
    if (seed.type != lt::web_seed_entry::url_seed) continue;
    const std::string topic = "web seed " + printable(seed.url);
    HttpLimits limits;
    // A requested slice is never longer than a piece, so this cap admits every range asked for
    // while bounding what a server can send.
    limits.maxBodyBytes = static_cast<std::size_t>(torrent.piece_length()) + 1024;
    limits.totalTime = options.timeout;
    limits.stallTime = std::min(limits.stallTime, options.timeout);
    HttpSession session(limits);

    bool usable = true;
    for (const lt::file_index_t f : files.file_range()) {
      if (files.pad_file_at(f)) continue;
      usable = checkFile(session, webSeedFileUrl(seed.url, torrent, f), files.file_size(f), options.userAgent,
                         topic, findings) && usable;
      if (!usable) break;
    }
    if (!usable) continue;
    // The comparison below uses the v1 piece hashes; a hybrid torrent has them and goes on.
    if (!torrent.info_hashes().has_v1()) {
      findings.add(Severity::Info, topic, "a v2-only torrent: its pieces are not checked");
      continue;
    }

    const std::vector<int> pieces = piecesToCheck(torrent.num_pieces(), options.everyPiece, options.samplePieces);
    int matched = 0;
    int mismatched = 0;
    bool broken = false;
    for (const int p : pieces) {
      const lt::piece_index_t piece(p);
      std::string data;
      // A piece can span several files, so its bytes are joined slice by slice in torrent order.
      // piece_size is used because the last piece may be shorter than piece_length.
      for (const lt::file_slice& slice : files.map_block(piece, 0, torrent.piece_size(piece))) {
        if (files.pad_file_at(slice.file_index)) {
          // Padding is part of the hashed bytes though it is not requested; without these zeros
          // the piece's hash could not match.
          data.append(static_cast<std::size_t>(slice.size), '\0');
          continue;
        }
        const HttpAnswer answer =
            session.get(webSeedFileUrl(seed.url, torrent, slice.file_index),
                        {range(slice.offset, slice.offset + slice.size - 1), options.userAgent, kRedirects});
        // A wrong status or length means the piece could not be fetched, which ends this seed's
        // check at once, unlike a hash mismatch, which is counted.
        if (answer.outcome != HttpOutcome::Ok || answer.status != 206 ||
            static_cast<std::int64_t>(answer.body.size()) != slice.size) {
          findings.add(Severity::Error, topic,
                       "piece " + std::to_string(p) + ": " +
                           (answer.outcome == HttpOutcome::Ok
                                ? "HTTP " + std::to_string(answer.status) + " with " +
                                      std::to_string(answer.body.size()) + " of " + std::to_string(slice.size) + " bytes"
                                : failure(answer)));
          broken = true;
          break;
        }
        data += answer.body;
      }
      if (broken) break;
      if (lt::hasher(data).final() == torrent.hash_for_piece(piece)) {
        ++matched;
        continue;
      }
      // An offset in the whole torrent, not in one file: with 1 MiB pieces, piece 3 is bytes
      // 3145728-4194303.
      const std::int64_t first = static_cast<std::int64_t>(p) * torrent.piece_length();
      findings.add(Severity::Error, topic,
                   "piece " + std::to_string(p) + " (bytes " + range(first, first + torrent.piece_size(piece) - 1) +
                       ") differs from the torrent: the web seed serves another file, or another version of it");
      if (++mismatched >= kMaxMismatches) break;
    }
    // The errors are already recorded; the success line is only for a seed whose checked pieces
    // all matched.
    if (broken || mismatched > 0) continue;
    findings.add(Severity::Ok, topic,
                 std::to_string(matched) + " of " + std::to_string(torrent.num_pieces()) +
                     " pieces checked, all match the torrent" +
                     (matched < torrent.num_pieces() ? " (--full checks every piece)" : ""));
  }
}

}  // namespace kestrin::publish
