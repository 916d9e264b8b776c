// A desktop for tests: answers the user's part from a script and records every call in order.
#include "tests/ScriptedDesktop.h"

#include <gtest/gtest.h>

#include <system_error>
#include <utility>

namespace {

// Plays the user for code that talks to a Desktop. Each call is first written to one shared list
// as a line of text, then a dialog takes the oldest answer queued for its kind. Progress gauges
// write to the same list through a reference to the desktop, so the list shows how gauges, dialogs
// and cursor changes interleave. Answers have to be queued before the code under test asks for
// them, and a gauge has to be gone before its desktop is. Nothing is locked, so calls must not
// overlap on different threads.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string StyleText(unsigned style) {
  std::string text;
  const auto add = [&text](const char* name) {
    // The first name goes in bare and later ones after a bar, in the fixed order of the tests
    // below, whatever order the caller combined the flags in.
    text += text.empty() ? name : std::string("|") + name;
  };
  if (style & kStyleOk) add("OK");
  if (style & kStyleCancel) add("CANCEL");
  if (style & kStyleCentre) add("CENTRE");
  return text;
}

class ScriptedProgress : public ProgressDialog {
 public:
  ScriptedProgress(ScriptedDesktop& desktop, std::string title)
      : desktop_(desktop), title_(std::move(title)) {}
  // Destroying the gauge is what closes it, so the place of this line in the record shows when the
  // owner let go of it.
  ~ScriptedProgress() override { desktop_.Record("CloseProgress " + Quoted(title_)); }
  void Update(int value) override { desktop_.Updated(value); }

 private:
  ScriptedDesktop& desktop_;
  std::string title_;
};

}  // namespace

ScriptedDesktop::~ScriptedDesktop() {
  EXPECT_TRUE(message_answers_.empty()) << "message answers left unused";
  EXPECT_TRUE(file_answers_.empty()) << "file answers left unused";
  EXPECT_TRUE(folder_answers_.empty()) << "folder answers left unused";
}

ScriptedDesktop& ScriptedDesktop::AnswerMessage(MessageAnswer answer) {
  message_answers_.push_back(answer);
  return *this;
}

ScriptedDesktop& ScriptedDesktop::AnswerFile(const std::string& path) {
  file_answers_.push_back(path);
  return *this;
}

ScriptedDesktop& ScriptedDesktop::AnswerFolder(const std::string& folder) {
  folder_answers_.push_back(folder);
  return *this;
}

std::vector<std::string> ScriptedDesktop::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& call : calls_) {
    // compare clips the range to the call's length, so a call shorter than the prefix is simply
    // unequal.
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
  }
  return found;
}

MessageAnswer ScriptedDesktop::MessageBox(const std::string& message, const std::string& caption,
                                          unsigned style) {
  Record("Message " + Quoted(caption) + " " + Quoted(message) + " " + StyleText(style));
  // Only the welcome box asks a question; the others are acknowledged with OK.
  if (!(style & kStyleCancel)) return MessageAnswer::kOk;
  if (message_answers_.empty()) {
    ADD_FAILURE() << "unexpected question: " << message;
    // ADD_FAILURE marks the test as failed but does not stop it, so an answer is still needed for
    // the code under test to go on.
    return MessageAnswer::kCancel;
  }
  const MessageAnswer answer = message_answers_.front();
  message_answers_.pop_front();
  return answer;
}

std::string ScriptedDesktop::FileSelector(const std::string& message, const std::string& wildcard) {
  Record("FileSelector " + Quoted(message) + " " + Quoted(wildcard));
  if (file_answers_.empty()) {
    ADD_FAILURE() << "unexpected file dialog";
    return "";
  }
  std::string answer = file_answers_.front();
  file_answers_.pop_front();
  return answer;
}

std::string ScriptedDesktop::DirSelector(const std::string& message,
                                         const std::string& defaultPath) {
  Record("DirSelector " + Quoted(message) + " " + Quoted(defaultPath));
  if (folder_answers_.empty()) {
    ADD_FAILURE() << "unexpected folder dialog";
    return "";
  }
  std::string answer = folder_answers_.front();
  folder_answers_.pop_front();
  return answer;
}

std::unique_ptr<ProgressDialog> ScriptedDesktop::OpenProgress(const ProgressSettings& settings) {
  Record("Progress " + Quoted(settings.title) + " " + Quoted(settings.message) + " " +
         std::to_string(settings.maximum));
  return std::make_unique<ScriptedProgress>(*this, settings.title);
}

void ScriptedDesktop::BeginBusyCursor() { Record("BeginBusyCursor"); }

void ScriptedDesktop::EndBusyCursor() { Record("EndBusyCursor"); }

void ScriptedDesktop::Updated(int value) {
  Record("Update " + std::to_string(value));
  // The member is emptied before the action runs, so the action runs once even if it causes
  // another update, and it may itself set a new action for the next one.
  if (on_update_) std::exchange(on_update_, nullptr)();
}
