/*
 * Hands status text to the window and opens message boxes through its GUI-thread runner.
 */
#include "app/result_messages.h"

#include <QMessageBox>

#include "app/dialog_template.h"
#include "app/main_dlg.h"
#include "workflow/result_texts.h"
#include "common/trace.h"

namespace kestrin {

void setStatusText(CMainDlg& dlg, const std::wstring& text) {
  dlg.setControlText(kIdStatusText, text);
}

void showResultText(EngineResult code, CMainDlg& dlg) { setStatusText(dlg, resultText(code)); }

void showMessage(const std::wstring& text, CMainDlg& owner) {
  traceLine(L"showMessage: %ls\n", text.c_str());
  // The lambda refers to `text` and `owner` in place, which relies on this call returning only
  // after the box closes.
  owner.runOnGuiThread([&] {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Message"), QString::fromStdWString(text),
                    QMessageBox::Ok, &owner);
    // Without this Qt guesses the format and could take angle brackets for markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
  });
}

}  // namespace kestrin
