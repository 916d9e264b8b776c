// The application object: its start-up hook performs the whole run and ends the process.
#include "app/App.h"

#include <cstdlib>

#include "app/ImportRun.h"
#include "app/WxDesktop.h"
#include "db/EngineHeartbeat.h"
#include "platform/RunLog.h"

wxIMPLEMENT_APP(wxWidgetsApp);

bool wxWidgetsApp::OnInit() {
  WxDesktop desktop;
  SetLogDesktop(&desktop);
  // Before any database is opened, so that every file of the run keeps the windows alive.
  IoHeartbeat heartbeat(desktop);
  RunImport(desktop);
  std::exit(0);
}
