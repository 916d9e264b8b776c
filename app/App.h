// The application object: its start-up hook performs the whole run and ends the process.
#pragma once

#include <wx/app.h>

class wxWidgetsApp : public wxApp {
 public:
  ~wxWidgetsApp() override {}
  // Never returns: the run ends the process with status 0, so no event loop ever starts.
  bool OnInit() override;
};

wxDECLARE_APP(wxWidgetsApp);
