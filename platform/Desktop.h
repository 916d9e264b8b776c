// The desktop seam: every dialog, progress window and busy cursor of the run goes through this
// interface, so the run can be driven and checked without a display.
#pragma once

#include <memory>
#include <string>

// Message box style flags, mapped one to one onto the toolkit's wxOK, wxCANCEL and wxCENTRE.
enum MessageStyle : unsigned {
  kStyleOk = 1u << 0,
  kStyleCancel = 1u << 1,
  kStyleCentre = 1u << 2,
};

// What the user answered in a message box; closing it by its close button answers kCancel.
enum class MessageAnswer { kOk, kCancel };

// A progress window on screen; destroying the object closes the window.
class ProgressDialog {
 public:
  virtual ~ProgressDialog() = default;
  // Moves the gauge to `value`, keeping the dialog's message.
  virtual void Update(int value) = 0;
};

// A modeless progress window with a smooth gauge and nothing else (no Cancel, no times).
struct ProgressSettings {
  std::string title;
  std::string message;
  int maximum;
};

// Texts cross this interface as the bytes the run logs and sends to the engine; paths are
// spelled as the file system spells them.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // A box without a parent window. `style` is a combination of MessageStyle flags.
  virtual MessageAnswer MessageBox(const std::string& message, const std::string& caption,
                                   unsigned style) = 0;
  // The open-file dialog; empty when the user cancelled.
  virtual std::string FileSelector(const std::string& message, const std::string& wildcard) = 0;
  // The folder dialog; empty when the user cancelled.
  virtual std::string DirSelector(const std::string& message, const std::string& defaultPath) = 0;
  virtual std::unique_ptr<ProgressDialog> OpenProgress(const ProgressSettings& settings) = 0;
  virtual void BeginBusyCursor() = 0;
  virtual void EndBusyCursor() = 0;
};

// The box the user must acknowledge: no parent window, the caption "Message", OK and centred;
// its answer is not read.
inline void Tell(Desktop& desktop, const std::string& message) {
  desktop.MessageBox(message, "Message", kStyleOk | kStyleCentre);
}
