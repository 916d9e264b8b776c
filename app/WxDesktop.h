// The desktop seam on the real toolkit: thin pass-throughs to wxWidgets' standard dialogs, called
// on the GUI thread only.
#pragma once

#include "platform/Desktop.h"

class WxDesktop : public Desktop {
 public:
  MessageAnswer MessageBox(const std::string& message, const std::string& caption,
                           unsigned style) override;
  std::string FileSelector(const std::string& message, const std::string& wildcard) override;
  std::string DirSelector(const std::string& message, const std::string& defaultPath) override;
  std::unique_ptr<ProgressDialog> OpenProgress(const ProgressSettings& settings) override;
  void BeginBusyCursor() override;
  void EndBusyCursor() override;
};
