#include "engine/resume_params.h"

#include <exception>

#include <libtorrent/error_code.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_info.hpp>

namespace kestrin {
namespace {

// The resume data as libtorrent reads it, when it is resume data of base's torrent.
bool readOwnResumeData(const lt::add_torrent_params& base, lt::span<const char> resume,
                       lt::add_torrent_params& resumed) {
  if (resume.empty() || !base.ti) return false;
  try {
    lt::error_code error;
    resumed = lt::read_resume_data(resume, error);
    return !error && resumed.info_hashes == base.ti->info_hashes();
  } catch (const std::exception&) {
    return false;  // out of memory on a hostile file: as if there were none
  }
}

}  // namespace

lt::add_torrent_params resumeParams(const lt::add_torrent_params& base, const std::string& savePath,
                                    lt::span<const char> resume) {
  lt::add_torrent_params params = base;
  lt::add_torrent_params resumed;
  if (readOwnResumeData(base, resume, resumed)) {
    // Counters and time stamps only. Everything that steers the job (trackers, web seeds,
    // peers, file and piece priorities, flags such as upload or share mode, rate limits,
    // connection caps) comes from the torrent and the document. Unfinished pieces are not
    // taken either: a forged block map makes the library hash a piece it never fully
    // fetched, and a piece that fails with one peer behind it gets that peer banned.
    params.total_uploaded = resumed.total_uploaded;
    params.total_downloaded = resumed.total_downloaded;
    params.active_time = resumed.active_time;
    params.finished_time = resumed.finished_time;
    params.seeding_time = resumed.seeding_time;
    params.added_time = resumed.added_time;
    params.completed_time = resumed.completed_time;
    params.last_seen_complete = resumed.last_seen_complete;
    params.last_download = resumed.last_download;
    params.last_upload = resumed.last_upload;
  }
  params.save_path = savePath;
  params.flags |= lt::torrent_flags::paused;
  params.flags &= ~lt::torrent_flags::duplicate_is_error;
  return params;
}

}  // namespace kestrin
