#include "engine/resume_params.h"

#include <utility>

#include <libtorrent/error_code.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_info.hpp>

namespace kestrin {

lt::add_torrent_params resumeParams(const lt::add_torrent_params& base, const std::string& savePath,
                                    lt::span<const char> resume) {
  lt::add_torrent_params params = base;
  if (!resume.empty()) {
    lt::error_code error;
    lt::add_torrent_params resumed = lt::read_resume_data(resume, error);
    if (!error && base.ti && resumed.info_hashes == base.ti->info_hashes()) {
      params = std::move(resumed);
      params.ti = base.ti;
      params.have_pieces.clear();
      params.verified_pieces.clear();
      params.flags &= ~lt::torrent_flags::seed_mode;
      params.renamed_files.clear();
    }
  }
  params.save_path = savePath;
  params.flags |= lt::torrent_flags::paused;
  params.flags &= ~lt::torrent_flags::duplicate_is_error;
  return params;
}

}  // namespace kestrin
