// The application object: its start-up hook performs the whole run and ends the process.
#include "app/App.h"

#include <cstdlib>

#include "app/ImportRun.h"
#include "platform/RunLog.h"
#include "app/WxDesktop.h"

wxIMPLEMENT_APP(wxWidgetsApp);

bool wxWidgetsApp::OnInit() {
  WxDesktop desktop;
  SetLogDesktop(&desktop);
  RunImport(desktop);
  std::exit(0);
}
