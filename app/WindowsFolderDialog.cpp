// The folder dialog on Windows: the shell's Browse For Folder dialog, whose text above the folder
// tree shows the whole prompt, however many lines it has.
//
// The toolkit's own folder dialog cannot: on every Windows after Vista it shows the shell's item
// dialog, which has no place for a prompt but its title bar, one line that cuts a longer prompt
// to its first words. This is the dialog the toolkit itself falls back on, asked for the same
// way; it opens wide and tall enough for the prompt it is given.
#include "app/WindowsFolderDialog.h"

#ifdef _WIN32

#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>

namespace {

// The dialog with BIF_NEWDIALOGSTYLE needs COM in this thread, in a single-threaded apartment.
class OleSession {
 public:
  OleSession() : result_(OleInitialize(nullptr)) {}
  ~OleSession() {
    if (SUCCEEDED(result_)) OleUninitialize();
  }
  OleSession(const OleSession&) = delete;
  OleSession& operator=(const OleSession&) = delete;

 private:
  HRESULT result_;
};

struct CoTaskMemDeleter {
  void operator()(void* memory) const { CoTaskMemFree(memory); }
};

// What the dialog's callback needs from the call that opened it.
struct DialogRequest {
  const std::wstring* prompt;
  std::wstring initial;
};

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

// `child`'s rectangle in the client coordinates of `dialog`.
RECT RectIn(HWND dialog, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

struct PromptSearch {
  HWND dialog;
  const std::wstring* prompt;
  HWND found;
};

BOOL CALLBACK MatchPrompt(HWND child, LPARAM data) {
  auto& search = *reinterpret_cast<PromptSearch*>(data);
  wchar_t class_name[8];
  if (GetParent(child) == search.dialog && GetClassNameW(child, class_name, 8) > 0 &&
      lstrcmpiW(class_name, L"Static") == 0 && TextOf(child) == *search.prompt) {
    search.found = child;
    return FALSE;
  }
  return TRUE;
}

// The text control that shows the prompt, known by its text: the dialog documents no id for it.
HWND PromptControl(HWND dialog, const std::wstring& prompt) {
  PromptSearch search{dialog, &prompt, nullptr};
  EnumChildWindows(dialog, MatchPrompt, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The size `text` takes in `control`'s font: each line whole when `wrap_at` is 0, else wrapped
// at word ends within that width, as a left-aligned text control wraps it.
SIZE TextSize(HWND control, const std::wstring& text, LONG wrap_at) {
  HDC dc = GetDC(control);
  const HGDIOBJ font_before =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT r{0, 0, wrap_at, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wrap_at > 0 ? DT_WORDBREAK : 0));
  SelectObject(dc, font_before);
  ReleaseDC(control, dc);
  return SIZE{Width(r), Height(r)};
}

void Resize(HWND window, LONG width, LONG height) {
  SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

struct Shift {
  HWND dialog;
  LONG below;  // children whose top is at or below this move down
  LONG by;
};

BOOL CALLBACK MoveDown(HWND child, LPARAM data) {
  const auto& shift = *reinterpret_cast<const Shift*>(data);
  if (GetParent(child) != shift.dialog) return TRUE;
  const RECT r = RectIn(shift.dialog, child);
  if (r.top >= shift.below) {
    SetWindowPos(child, nullptr, r.left, r.top + shift.by, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

// Makes room for the whole prompt. First wider, up to the screen's width, so that its lines do not
// wrap: the dialog's own layout widens the text with it. Then, if the text still needs more
// height than its control has, the control grows downwards, and what lies below it moves down
// with the bottom of the dialog.
void FitPrompt(HWND dialog, const std::wstring& prompt) {
  const HWND control = PromptControl(dialog, prompt);
  if (control == nullptr) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT screen = monitor.rcWork;

  RECT window;
  GetWindowRect(dialog, &window);
  const LONG wider = std::min(TextSize(control, prompt, 0).cx - Width(RectIn(dialog, control)),
                              Width(screen) - Width(window));
  if (wider > 0) Resize(dialog, Width(window) + wider, Height(window));

  const RECT text = RectIn(dialog, control);
  const LONG taller = TextSize(control, prompt, Width(text)).cy - Height(text);
  if (taller > 0) {
    Shift shift{dialog, text.bottom, taller};
    EnumChildWindows(dialog, MoveDown, reinterpret_cast<LPARAM>(&shift));
    Resize(control, Width(text), Height(text) + taller);
    GetWindowRect(dialog, &window);
    Resize(dialog, Width(window), Height(window) + taller);
  }

  // Still whole on the screen, its top left corner first.
  GetWindowRect(dialog, &window);
  const LONG left = std::max(screen.left, std::min(window.left, screen.right - Width(window)));
  const LONG top = std::max(screen.top, std::min(window.top, screen.bottom - Height(window)));
  SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int CALLBACK OnDialogEvent(HWND dialog, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) {
    const auto& request = *reinterpret_cast<const DialogRequest*>(data);
    FitPrompt(dialog, *request.prompt);
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE,
                 reinterpret_cast<LPARAM>(request.initial.c_str()));
  }
  return 0;
}

// As the shell wants a folder to select: backslashes, none at the end but after a drive.
std::wstring ShellFolder(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  if (!path.empty() && path.back() == L':') path += L'\\';
  return path;
}

}  // namespace

std::wstring ChooseFolderShowingPrompt(HWND owner, const std::wstring& prompt,
                                       const std::wstring& initial) {
  const OleSession ole;
  DialogRequest request{&prompt, ShellFolder(initial)};
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = prompt.c_str();
  // As the toolkit asks for this dialog where it shows it: file system folders only, a box to
  // type a path into, and the resizable dialog with a button for a new folder. Not its status
  // line, which this dialog does not show.
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
  info.lpfn = OnDialogEvent;
  info.lParam = reinterpret_cast<LPARAM>(&request);
  const std::unique_ptr<ITEMIDLIST, CoTaskMemDeleter> chosen(SHBrowseForFolderW(&info));
  if (!chosen) return std::wstring();
  PWSTR path = nullptr;
  if (FAILED(SHGetNameFromIDList(chosen.get(), SIGDN_FILESYSPATH, &path))) return std::wstring();
  const std::unique_ptr<wchar_t, CoTaskMemDeleter> owned_path(path);
  return std::wstring(path);
}

#endif
