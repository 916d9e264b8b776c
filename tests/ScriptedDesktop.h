// A desktop for tests: answers the user's part from a script and records every call in order.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Desktop.h"

// Each dialog takes the next answer of its own kind; a dialog with no answer left fails the test
// (and is answered as cancelled), and so does an answer left unused when the desktop goes away.
// Every call is recorded as one line of text, e.g.
//   Message "Message" "No file chosen" OK|CENTRE
//   Progress "Creating database" "Currently ..." 100 / Update 25 / CloseProgress "Creating
//   database"
class ScriptedDesktop : public Desktop {
 public:
  ~ScriptedDesktop() override;

  ScriptedDesktop& AnswerMessage(MessageAnswer answer);
  ScriptedDesktop& AnswerFile(const std::string& path);
  ScriptedDesktop& AnswerFolder(const std::string& folder);
  // Runs `action` inside the next update of a progress gauge (a stage shows its first row with
  // one), as another program would act meanwhile.
  void OnNextUpdate(std::function<void()> action) { on_update_ = std::move(action); }

  const std::vector<std::string>& calls() const { return calls_; }
  // The recorded calls that start with `prefix`, in order.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

  MessageAnswer MessageBox(const std::string& message, const std::string& caption,
                           unsigned style) override;
  std::string FileSelector(const std::string& message, const std::string& wildcard) override;
  std::string DirSelector(const std::string& message, const std::string& defaultPath) override;
  std::unique_ptr<ProgressDialog> OpenProgress(const ProgressSettings& settings) override;
  void BeginBusyCursor() override;
  void EndBusyCursor() override;

  void Record(const std::string& call) { calls_.push_back(call); }
  // A gauge's update: recorded, then the action waiting for it, if any.
  void Updated(int value);

 private:
  std::deque<MessageAnswer> message_answers_;
  std::deque<std::string> file_answers_;
  std::deque<std::string> folder_answers_;
  std::vector<std::string> calls_;
  std::function<void()> on_update_;
};
