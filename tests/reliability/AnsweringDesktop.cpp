// A desktop that needs nobody: answers OK, the source and the folder, and records the boxes.
#include "tests/reliability/AnsweringDesktop.h"

#include <cstdio>
#include <functional>
#include <system_error>
#include <utility>

namespace {
// Every question the run asks gets a fixed answer without waiting, so a run can finish unattended.
// Message boxes go through BoxLine into the box file, while gauge values pass from SilentProgress
// through its callback to GaugeShows, where a derived class can act in the middle of the run.
class SilentProgress : public ProgressDialog {
 public:
  explicit SilentProgress(std::function<void(int)> shows) : shows_(std::move(shows)) {}
  void Update(int value) override { shows_(value); }

 private:
  std::function<void(int)> shows_;
};
}  // namespace

AnsweringDesktop::AnsweringDesktop(std::string source, std::string folder, std::string box_file)
    : source_(std::move(source)), folder_(std::move(folder)), box_file_(std::move(box_file)) {}

std::string AnsweringDesktop::BoxLine(const std::string& message, const std::string& caption) {
  std::string line = "Message \"" + caption + "\" \"";
  // A message of a, line feed, b under the caption Disk becomes Message "Disk" "a\nb" on one line.
  for (char c : message) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\t') {
      line += "\\t";
    } else {
      line += c;
    }
  }
  return line + "\"";
}

MessageAnswer AnsweringDesktop::MessageBox(const std::string& message, const std::string& caption,
                                           unsigned) {
  if (!box_file_.empty()) {
    // Written at once: the log's own failure ends the process right after its box.
    if (std::FILE* out = std::fopen(box_file_.c_str(), "ab")) {
      std::fprintf(out, "%s\n", BoxLine(message, caption).c_str());
      std::fclose(out);
    }
  }
  return MessageAnswer::kOk;
}

std::string AnsweringDesktop::FileSelector(const std::string&, const std::string&) {
  return source_;
}

std::string AnsweringDesktop::DirSelector(const std::string&, const std::string&) {
  return folder_;
}

std::unique_ptr<ProgressDialog> AnsweringDesktop::OpenProgress(const ProgressSettings&) {
  // The callback holds this desktop's bare pointer, so the desktop must outlive the dialog.
  return std::make_unique<SilentProgress>([this](int value) { GaugeShows(value); });
}
