// The application object: its event loop serves the dialogs that the run, on a worker thread,
// asks for, until the run is over.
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
  // Starts the run on its worker; the event loop then starts. The run's end, on every path, ends
  // the loop once the worker has ended, and the program with status 0.
  bool OnInit() override;

 private:
  std::unique_ptr<WxDesktop> desktop_;
  std::unique_ptr<GuiQueue> queue_;
  std::unique_ptr<WorkerRun> run_;
};

wxDECLARE_APP(ZendrikApp);
