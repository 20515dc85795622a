#pragma once
// One look at the download job: what the progress monitor needs on each of its polls,
// taken together. The job's upkeep publishes a fresh one every 150 ms or so, and pause, resume,
// start and finish publish one as soon as they have acted, so a poll reads a copy and
// asks the library nothing.
#include <cstdint>

#include "engine/download_status.h"
#include "engine/file_identity.h"
#include "engine/job_state.h"

namespace kestrin {

// What the job's upkeep and its operations publish.
struct JobProgress {
  DownloadStatus status;       // state, peers, bytes present, payload rates, share done
  std::int64_t totalSize = 0;  // all the torrent's files, padding left out; 0 before init
  bool paused = false;         // paused by the player: the library's pause, not queue-managed
  bool complete = false;       // every piece present, and no verified file gone from the disk
  bool fileError = false;      // stopped on a file or disk error, or verified data gone
  // The installer file as the job found it when it first saw the job complete, held from
  // then on; unknown while the job is not complete, or when the file then was not the
  // torrent's size. The hand-off starts that file and no other.
  FileIdentity installer;
};

// The published progress with the job's state at the moment of the poll.
struct JobSnapshot : JobProgress {
  JobState state = JobState::Idle;

  // Running, Finishing or Finished: the torrent was added to the session.
  bool started() const {
    return state == JobState::Running || state == JobState::Finishing || state == JobState::Finished;
  }
};

}  // namespace kestrin
