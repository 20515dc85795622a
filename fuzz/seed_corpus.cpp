// Writes the seed corpus of the fuzz targets: scripts/fuzz seeds (into fuzz/corpus).
// Small valid inputs of each kind, plus a few near misses.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/write_resume_data.hpp>

#include "fixed_torrent.h"

namespace fs = std::filesystem;
using kestrin::fuzz::fixedTorrent;

namespace {

// Set by main() before any writer runs; put() resolves its paths against it.
fs::path root;

void put(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(root / target);
  // Binary mode keeps the bytes as given, and an existing file of that name is replaced.
  std::ofstream(root / target / name, std::ios::binary) << bytes;
}

std::string bencoded(const lt::entry& e) {
  std::string out;
  lt::bencode(std::back_inserter(out), e);
  return out;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, so that bytes from 0x80 up shift to an index of 0 to 15: 0xe9 gives "e9". A negative
  // char would index before the table.
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The fixed torrent's file, without a creation date, so the corpus stays the same.
std::string fixedTorrentFile() {
  lt::create_torrent maker(*fixedTorrent());
  maker.set_creation_date(0);
  return bencoded(maker.generate());
}

// A torrent of the given files (path, size) with made-up piece hashes.
lt::entry makeTorrent(const std::vector<std::pair<std::string, std::int64_t>>& list,
                      lt::create_flags_t flags = lt::create_torrent::v1_only) {
  lt::file_storage files;
  for (const auto& [path, size] : list) files.add_file(path, size);
  lt::create_torrent maker(files, 16 * 1024, flags);
  for (lt::piece_index_t piece(0); piece < files.end_piece(); ++piece) {
    maker.set_hash(piece, lt::hasher("x", 1).final());
  }
  // Without v1_only the v2 hashes are needed too, set per file with piece numbers that start at 0
  // in each file. A file of 20000 bytes in 16 KiB pieces has two. The literal has 32 characters,
  // the length of a SHA-256 digest.
  if (!(flags & lt::create_torrent::v1_only)) {
    for (const lt::file_index_t file : files.file_range()) {
      for (lt::piece_index_t::diff_type p(0); p < lt::piece_index_t::diff_type(files.file_num_pieces(file)); ++p) {
        maker.set_hash2(file, p, lt::sha256_hash("01234567890123456789012345678901"));
      }
    }
  }
  maker.set_creation_date(0);
  maker.add_tracker("http://127.0.0.1:6969/announce");
  maker.add_url_seed("http://127.0.0.1:8080/files/");
  return maker.generate();
}

void torrents() {
  const std::string fixed = fixedTorrentFile();
  put("torrent", "single_file", fixed);
  put("torrent", "truncated", fixed.substr(0, fixed.size() / 2));
  put("torrent", "multi_file", bencoded(makeTorrent({{"Game/readme.txt", 100}, {"Game/Setup.exe", 20000}})));
  // Empty flags replace the v1_only default, so this torrent carries both v1 and v2 hashes.
  put("torrent", "hybrid_v2", bencoded(makeTorrent({{"Setup.exe", 20000}}, {})));
  // Hostile file paths, written into the info dictionary by hand.
  lt::entry hostile = makeTorrent({{"Game/a", 10}, {"Game/b", 10}, {"Game/c", 10}, {"Game/d", 10}});
  // A reference into the entry, so the edits below are part of what is encoded at the end: a path
  // that climbs two levels, an element with a leading slash, one of three dots and a name of 300
  // characters, longer than the 255 bytes common file systems take.
  auto& files = hostile["info"]["files"].list();
  files[0]["path"] = lt::entry::list_type{lt::entry(".."), lt::entry(".."), lt::entry("etc")};
  files[1]["path"] = lt::entry::list_type{lt::entry("/abs")};
  files[2]["path"] = lt::entry::list_type{lt::entry("...")};
  files[3]["path"] = lt::entry::list_type{lt::entry(std::string(300, 'n'))};
  put("torrent", "hostile_paths", bencoded(hostile));
}

void documents() {
  const std::string torrent = hex(fixedTorrentFile());
  const std::string only = "{\"configuration\":{\"torrent\":\"" + torrent + "\"}}";
  put("config_document", "torrent_only", only);
  // Well-formed JSON with awkward values: numbers as strings, one with a trailing letter, a port
  // above 65535, and two keys that differ only in case. The doubled backslash leaves the escape
  // for the JSON reader.
  put("config_document", "full",
      "{\"configuration\":{\"settings\":{\"user_agent\":\"agent\\u00e9\",\"num_want\":50,"
      "\"peer_turnover_cutoff\":\"0.9\",\"auto_upload_slots_rate_based\":false,"
      "\"piece_timeout\":\"20x\"},\"config\":{\"upRate\":\"2048\",\"reportPort\":70000,"
      "\"reportNotFinish\":1,\"reportHost\":\"http://127.0.0.1/r\"},\"Config\":{\"upRate\":1},"
      "\"torrent\":\"" + torrent + "\"}}");
  // Three digits leave the last byte incomplete; the next document has an upper-case digit, which
  // hex() does not write.
  put("config_document", "odd_hex", "{\"configuration\":{\"torrent\":\"0a0\"}}");
  put("config_document", "upper_hex", "{\"configuration\":{\"torrent\":\"0A\"}}");
  put("config_document", "truncated", only.substr(0, only.size() / 2));
  put("config_document", "nested_64", std::string(64, '[') + std::string(64, ']'));
  put("config_document", "nested_65", std::string(65, '[') + std::string(65, ']'));
  put("config_document", "array_values",
      "{\"configuration\":{\"settings\":{\"num_want\":[1,2]},\"torrent\":[\"00\"]}}");
}

void resumeData() {
  lt::add_torrent_params params;
  params.ti = fixedTorrent();
  params.info_hashes = params.ti->info_hashes();
  params.name = "Setup.exe";
  params.save_path = "/tmp/destination";
  // Encodes the parameters as they stand at the call. They are built up between the calls, so the
  // order of the steps below decides what each file holds.
  const auto write = [](const std::string& name, const lt::add_torrent_params& p) {
    const std::vector<char> buffer = lt::write_resume_data_buf(p);
    put("resume_data", name, std::string(buffer.begin(), buffer.end()));
  };
  write("with_info", params);
  // The info hashes were copied from ti above, so they still identify the torrent once ti is gone.
  params.ti.reset();
  write("plain", params);
  params.have_pieces.resize(3, false);
  params.have_pieces.set_bit(lt::piece_index_t(1));
  // A copy, which the set_all() below does not reach: the later files still list only piece 1 as
  // verified.
  params.verified_pieces = params.have_pieces;
  params.unfinished_pieces[lt::piece_index_t(2)] = lt::bitfield(16, true);
  params.file_priorities = {lt::default_priority};
  params.piece_priorities = {lt::top_priority, lt::dont_download, lt::low_priority};
  params.trackers = {"http://127.0.0.1:6969/announce"};
  params.tracker_tiers = {0};
  params.url_seeds = {"http://127.0.0.1:8080/files/"};
  params.peers = {{boost::asio::ip::make_address("127.0.0.1"), 10010}};
  params.renamed_files[lt::file_index_t(0)] = "../Other.exe";
  params.active_time = 100;
  params.total_uploaded = 5;
  params.total_downloaded = 2048;
  write("partial", params);
  params.have_pieces.set_all();
  params.flags |= lt::torrent_flags::seed_mode;
  write("complete_seed_mode", params);
  // Comes last because it replaces the hashes: the claims made so far stay, now under a different
  // torrent.
  params.info_hashes = lt::info_hash_t(lt::sha1_hash("01234567890123456789"));
  write("other_torrent", params);
}

void texts() {
  put("text", "ascii", "Setup.exe");
  put("text", "chinese", "\xe7\x9b\x91\xe5\x90\xac\xe5\xa4\xb1\xe8\xb4\xa5\xef\xbc\x8c\xe8\xaf\xb7\xe9\x87\x8d\xe8\xaf\x95");
  put("text", "four_bytes", "\xf0\x9f\x8e\xae game \xf4\x8f\xbf\xbf");
  // Ill-formed sequences between spaces: two overlong forms, the surrogate 0xD800, and 0x110000,
  // one past the last code point.
  put("text", "overlong_and_surrogate", "\xc0\xaf \xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80");
  put("text", "truncated", "ok \xe4\xb8");
  // The length is passed because the literal holds zero bytes, and the string would end at the
  // first. As 4-byte little-endian units it reads 0x41, 0xD800, 0x110000 and 0xFFFFFFFF; only the
  // first is a valid code point.
  put("text", "wide_units", std::string("\x41\x00\x00\x00\x00\xd8\x00\x00\x00\x00\x11\x00\xff\xff\xff\xff", 16));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_corpus CORPUS_FOLDER\n");
    return 2;
  }
  root = argv[1];
  torrents();
  documents();
  resumeData();
  texts();
  return 0;
}
