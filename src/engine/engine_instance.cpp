/*
 * Hands out the one DownloadEngine as a plain EngineApi reference.
 */
#include "engine/engine_instance.h"

#include "engine/download_engine.h"

namespace kestrin {

EngineApi& downloadEngine() { return DownloadEngine::instance(); }

}  // namespace kestrin
