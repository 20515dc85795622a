#pragma once
// The status-line text of each engine result code.
#include "engine/engine_result.h"

namespace kestrin {

// The text for a failure code; codes outside 1 to 7 give "未知错误".
const wchar_t* resultText(EngineResult code);

}  // namespace kestrin
