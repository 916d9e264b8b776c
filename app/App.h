// The application object: its event loop serves the dialogs that the run, on a worker thread,
// asks for; the run ends the process.
#pragma once

#include <wx/app.h>

#include <memory>

class GuiQueue;
class WorkerRun;
class WxDesktop;

class ZendrikApp : public wxApp {
 public:
  ZendrikApp();
  ~ZendrikApp() override;
  // Starts the run on its worker; the event loop then starts. Its end, on every path, ends the
  // process with status 0 from this thread, so the toolkit is never shut down.
  bool OnInit() override;

 private:
  std::unique_ptr<WxDesktop> desktop_;
  std::unique_ptr<GuiQueue> queue_;
  std::unique_ptr<WorkerRun> run_;
};

wxDECLARE_APP(ZendrikApp);
