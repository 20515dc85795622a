#pragma once
// Asks the player for a folder. The window takes the chooser as a function, so that
// tests can answer for the player.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

namespace kestrin {

// The chosen folder exactly as the dialog gives it, or nothing when the player cancelled.
using DestinationChooser =
    std::function<std::optional<std::wstring>(QWidget* parent, const std::wstring& title)>;

// Qt's folder dialog: directories only, modal to `parent`, nothing preselected.
std::optional<std::wstring> chooseFolderWithDialog(QWidget* parent, const std::wstring& title);

}  // namespace kestrin
