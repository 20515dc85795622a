// Built only by the layers test, which expects it to fail: the engine does not link the
// player's machine (env), so its headers are not on the engine's include path.
#include "engine/engine_api.h"
#include "env/data_directory.h"
