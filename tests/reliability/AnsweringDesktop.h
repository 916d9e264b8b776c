// A desktop that needs nobody: it answers OK, the given source and the given folder, and writes
// every message box it is shown to a file, so runs in other processes can be checked afterwards.
#pragma once

#include <string>

#include "platform/Desktop.h"

class AnsweringDesktop : public Desktop {
 public:
  // `box_file`: where each box is appended as one line (BoxLine); empty to record nothing.
  AnsweringDesktop(std::string source, std::string folder, std::string box_file = "");

  // One box as one line: Message "<caption>" "<message>", line feeds and tabs written as \n and
  // \t, so a box survives the trip through a file intact.
  static std::string BoxLine(const std::string& message, const std::string& caption);

  MessageAnswer MessageBox(const std::string& message, const std::string& caption,
                           unsigned style) override;
  std::string FileSelector(const std::string& message, const std::string& wildcard) override;
  std::string DirSelector(const std::string& message, const std::string& defaultPath) override;
  std::unique_ptr<ProgressDialog> OpenProgress(const ProgressSettings& settings) override;
  void BeginBusyCursor() override {}
  void EndBusyCursor() override {}

 protected:
  // Called as a progress gauge of the run shows `value`; tests act there, as another program
  // would while the run stands at that point.
  virtual void GaugeShows(int value) { (void)value; }

 private:
  std::string source_;
  std::string folder_;
  std::string box_file_;
};
