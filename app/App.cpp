// The application object: its event loop serves the dialogs that the run, on a worker thread,
// asks for, until the run is over.
#include "app/App.h"

#include "app/GuiQueue.h"
#include "app/ImportRun.h"
#include "app/WorkerRun.h"
#include "app/WxDesktop.h"

wxIMPLEMENT_APP(ZendrikApp);

ZendrikApp::ZendrikApp() = default;

ZendrikApp::~ZendrikApp() = default;

bool ZendrikApp::OnInit() {
  // The run's windows come and go; closing the last of them must not end the event loop while
  // the run goes on.
  SetExitOnFrameDelete(false);
  desktop_ = std::make_unique<WxDesktop>();
  // Any thread may queue an event for this one; the queue's calls run from the event loop.
  queue_ = std::make_unique<GuiQueue>([this] { CallAfter([this] { queue_->RunPending(); }); });
  run_ = std::make_unique<WorkerRun>(
      *desktop_, *queue_, [](Desktop& desktop) { RunImport(desktop); },
      [this] {
        // The worker has ended: nothing more comes through the queue, and the loop ends.
        queue_->Close();
        ExitMainLoop();
      });
  return true;
}
