/*
 * Runs Qt's folder dialog, converting wide strings to QString and back.
 */
#include "app/destination_chooser.h"

#include <QFileDialog>

namespace kestrin {

std::optional<std::wstring> chooseFolderWithDialog(QWidget* parent, const std::wstring& title) {
  const QString folder = QFileDialog::getExistingDirectory(
      parent, QString::fromStdWString(title), QString(), QFileDialog::ShowDirsOnly);
  // An empty path is how Qt reports a cancelled dialog.
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdWString();
}

}  // namespace kestrin
