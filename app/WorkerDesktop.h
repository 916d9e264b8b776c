// The desktop as the run's worker thread sees it: every dialog, box, progress value and busy
// cursor is handed to the GUI thread and shown there; where the run needs an answer, it waits.
#pragma once

#include "platform/Desktop.h"

class GuiQueue;

// Calls `shown_on` (the toolkit's desktop) only on the GUI thread, through `queue`, in the order
// the run makes them. Both must outlive this desktop and every progress dialog it opened; so must
// the GUI thread's event loop, until the last call handed over has run.
class WorkerDesktop : public Desktop {
 public:
  WorkerDesktop(Desktop& shown_on, GuiQueue& queue) : shown_on_(shown_on), queue_(queue) {}
  WorkerDesktop(const WorkerDesktop&) = delete;
  WorkerDesktop& operator=(const WorkerDesktop&) = delete;

  MessageAnswer MessageBox(const std::string& message, const std::string& caption,
                           unsigned style) override;
  std::string FileSelector(const std::string& message, const std::string& wildcard) override;
  std::string DirSelector(const std::string& message, const std::string& defaultPath) override;
  // The dialog opens, moves and closes on the GUI thread; the run does not wait for any of it.
  std::unique_ptr<ProgressDialog> OpenProgress(const ProgressSettings& settings) override;
  void BeginBusyCursor() override;
  void EndBusyCursor() override;

 private:
  Desktop& shown_on_;
  GuiQueue& queue_;
};
