#pragma once
// What the player's workflow shows and asks: the window implements it, the lab's player
// prints it, the tests record it. Every operation may be called from any thread and
// returns when it is done; showMessage returns when the player has closed the box.
#include <string>

#include "engine/engine_result.h"

namespace kestrin {

// One poll of the progress monitor: caption, status line and progress bar, shown
// together. `urgent` marks the dock's progress while the job stands on a file error.
struct PollShown {
  std::wstring caption;
  std::wstring statusLine;
  int position = 0;  // 0 to 100
  bool urgent = false;

  bool operator==(const PollShown&) const = default;
};

class WorkflowView {
 public:
  virtual ~WorkflowView() = default;

  virtual void setStatusText(const std::wstring& text) = 0;
  // The status line names a failed operation's result.
  virtual void showResultText(EngineResult code) = 0;
  virtual void setStartText(const std::wstring& text) = 0;
  virtual void enableStart(bool enable) = 0;
  // The destination box and its picker together.
  virtual void enableDestination(bool enable) = 0;
  // The destination folder as the player sees it.
  virtual std::wstring destinationFolder() = 0;
  // A modal box with one OK button.
  virtual void showMessage(const std::wstring& text) = 0;

  // Each poll in one hand-off.
  virtual void showPoll(const PollShown& shown) = 0;
  // The poll has seen the file complete: the progress display ends (the dock's too).
  virtual void endProgress() = 0;
  // A desktop notification, sent only while the player is not looking at the window.
  virtual void notifyIfAway(const std::wstring& summary, const std::wstring& body) = 0;

  // After the hand-off: the process ends with `code`.
  virtual void endProcess(int code) = 0;
};

}  // namespace kestrin
