// The desktop seam on the real toolkit: thin pass-throughs to wxWidgets' standard dialogs, on
// the GUI thread.
#include "app/WxDesktop.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/utils.h>

#ifdef _WIN32
#include <wx/app.h>

#include "app/WindowsFolderDialog.h"
// <windows.h>, which the toolkit includes on Windows, renames this one to its wide variant.
#undef MessageBox
#endif

namespace {

// The toolkit's strings are Unicode; ours are bytes. Texts shown to the user are taken byte for
// byte; paths are spelled as the file system spells them (UTF-8 on both platforms' engines).
wxString ToWx(const std::string& text) { return wxString::From8BitData(text.data(), text.size()); }

wxString PathToWx(const std::string& path) {
#ifdef _WIN32
  return wxString::FromUTF8(path.data(), path.size());
#else
  return wxString(path.c_str(), *wxConvFileName);
#endif
}

std::string PathFromWx(const wxString& path) {
#ifdef _WIN32
  return std::string(path.utf8_str());
#else
  return std::string(path.fn_str());
#endif
}

}  // namespace

// A progress dialog of the toolkit's own, closed when the object goes.
class WxProgressDialog : public ProgressDialog {
 public:
  explicit WxProgressDialog(const ProgressSettings& settings)
      : dialog_(ToWx(settings.title), ToWx(settings.message), settings.maximum, nullptr,
                wxPD_SMOOTH) {}
  void Update(int value) override { dialog_.Update(value, wxEmptyString); }

 private:
  wxProgressDialog dialog_;
};

MessageAnswer WxDesktop::MessageBox(const std::string& message, const std::string& caption,
                                    unsigned style) {
  long wx_style = 0;
  if (style & kStyleOk) wx_style |= wxOK;
  if (style & kStyleCancel) wx_style |= wxCANCEL;
  if (style & kStyleCentre) wx_style |= wxCENTRE;
  return wxMessageBox(ToWx(message), ToWx(caption), wx_style) == wxOK ? MessageAnswer::kOk
                                                                      : MessageAnswer::kCancel;
}

std::string WxDesktop::FileSelector(const std::string& message, const std::string& wildcard) {
  return PathFromWx(wxFileSelector(ToWx(message), wxEmptyString, wxEmptyString, wxEmptyString,
                                   ToWx(wildcard), wxFD_OPEN));
}

std::string WxDesktop::DirSelector(const std::string& message, const std::string& defaultPath) {
#ifdef _WIN32
  // The toolkit's folder dialog there puts the prompt into its title bar, which cuts it to one
  // line. Modal as the toolkit's dialogs are: the other windows wait until it closes.
  wxWindow* owner = wxTheApp->GetTopWindow();
  if (owner != nullptr && !owner->IsShown()) owner = nullptr;
  const wxWindowDisabler others(owner);
  const HWND owner_window = owner != nullptr ? static_cast<HWND>(owner->GetHWND()) : nullptr;
  return PathFromWx(ChooseFolderShowingPrompt(owner_window, ToWx(message).ToStdWstring(),
                                              PathToWx(defaultPath).ToStdWstring()));
#else
  return PathFromWx(wxDirSelector(ToWx(message), PathToWx(defaultPath), wxDD_DEFAULT_STYLE));
#endif
}

std::unique_ptr<ProgressDialog> WxDesktop::OpenProgress(const ProgressSettings& settings) {
  return std::make_unique<WxProgressDialog>(settings);
}

void WxDesktop::BeginBusyCursor() { wxBeginBusyCursor(); }

void WxDesktop::EndBusyCursor() { wxEndBusyCursor(); }
