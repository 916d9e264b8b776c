// The desktop seam on the real toolkit: thin pass-throughs to wxWidgets' standard dialogs.
#pragma once

#include <chrono>

#include "platform/Desktop.h"

class wxWindow;

class WxDesktop : public Desktop {
 public:
  MessageAnswer MessageBox(const std::string& message, const std::string& caption,
                           unsigned style) override;
  std::string FileSelector(const std::string& message, const std::string& wildcard) override;
  std::string DirSelector(const std::string& message, const std::string& defaultPath) override;
  std::unique_ptr<ProgressDialog> OpenProgress(const ProgressSettings& settings) override;
  void BeginBusyCursor() override;
  void EndBusyCursor() override;
  void SafeYield() override;
  void AppYield() override;
  void KeepAlive() override;

 private:
  friend class WxProgressDialog;
  // The progress dialog opened last and still open: the safe yields leave it enabled, so that
  // what they repaint is the dialog as the user should see it, not greyed out.
  wxWindow* progress_window_ = nullptr;
  // When the toolkit last went through its pending events for us.
  std::chrono::steady_clock::time_point last_pass_;
};
