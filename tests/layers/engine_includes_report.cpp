// Built only by the layers test, as the counterpart of engine_includes_env.cpp: the same
// kind of object, including a layer the engine links (report), compiles.
#include "engine/engine_api.h"
#include "report/usage_report.h"
