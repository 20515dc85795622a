#pragma once
// What the window puts in front of the player: the status line, the text of a result
// code, and the message box. Callable from the GUI thread and from workers alike; a
// worker waits until the change is done, and until the box is closed.
#include <string>

#include "engine/engine_result.h"

namespace kestrin {

class CMainDlg;

void setStatusText(CMainDlg& dlg, const std::wstring& text);
void showResultText(EngineResult code, CMainDlg& dlg);
// A modal box owned by the window: caption "Message", one OK button, no icon.
void showMessage(const std::wstring& text, CMainDlg& owner);

}  // namespace kestrin
