#pragma once
// The program's one engine, as the window sees it: the operations of EngineApi and
// nothing of libtorrent or libcurl.
#include "engine/engine_api.h"

namespace kestrin {

EngineApi& downloadEngine();

}  // namespace kestrin
