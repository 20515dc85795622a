#pragma once

namespace kestrin {

// Where the download job stands. Only the job's own start and finish move it:
//
//   Idle --start--> Starting --+--> Running --finish--> Finishing --> Finished
//                    ^         |
//                    +- Idle <-+  (nothing was added: no session yet, or the library
//                              |   refused the torrent; a later start tries again)
//                              +--> Failed  (no free port: the session is gone)
//
// Finished and Failed are for good. A start made while one is Starting waits for it and
// gives its result; a finish made while one is Finishing does the same. A start once the
// job has left Starting answers 0 (1 when Failed); a finish before Running or after
// Finishing answers 0 and does nothing.
enum class JobState { Idle, Starting, Running, Finishing, Finished, Failed };

}  // namespace kestrin
