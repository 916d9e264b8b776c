// The desktop as the run's worker thread sees it: each call handed to the GUI thread.
#include "app/WorkerDesktop.h"

#include "app/GuiQueue.h"

namespace {

// The GUI thread's dialog, from its opening to its closing; the run holds this stand-in. The
// dialog itself lives in a slot that only the calls handed over touch, on the GUI thread.
class HandedOverProgress : public ProgressDialog {
 public:
  HandedOverProgress(Desktop& shown_on, GuiQueue& queue, const ProgressSettings& settings)
      : queue_(queue), slot_(std::make_shared<Slot>()) {
    queue_.Post([&shown_on, settings, slot = slot_] { *slot = shown_on.OpenProgress(settings); });
  }
  ~HandedOverProgress() override {
    queue_.Post([slot = slot_] { slot->reset(); });
  }
  void Update(int value) override {
    queue_.Post([value, slot = slot_] {
      if (*slot) (*slot)->Update(value);
    });
  }

 private:
  using Slot = std::unique_ptr<ProgressDialog>;
  GuiQueue& queue_;
  std::shared_ptr<Slot> slot_;
};

}  // namespace

MessageAnswer WorkerDesktop::MessageBox(const std::string& message, const std::string& caption,
                                        unsigned style) {
  return queue_.Ask<MessageAnswer>([&] { return shown_on_.MessageBox(message, caption, style); });
}

std::string WorkerDesktop::FileSelector(const std::string& message, const std::string& wildcard) {
  return queue_.Ask<std::string>([&] { return shown_on_.FileSelector(message, wildcard); });
}

std::string WorkerDesktop::DirSelector(const std::string& message, const std::string& defaultPath) {
  return queue_.Ask<std::string>([&] { return shown_on_.DirSelector(message, defaultPath); });
}

std::unique_ptr<ProgressDialog> WorkerDesktop::OpenProgress(const ProgressSettings& settings) {
  return std::make_unique<HandedOverProgress>(shown_on_, queue_, settings);
}

void WorkerDesktop::BeginBusyCursor() {
  queue_.Post([this] { shown_on_.BeginBusyCursor(); });
}

void WorkerDesktop::EndBusyCursor() {
  queue_.Post([this] { shown_on_.EndBusyCursor(); });
}
