// The folder dialog on Windows: the shell's Browse For Folder dialog, whose text above the folder
// tree shows the whole prompt, however many lines it has.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <string>

// Shows the dialog, owned by `owner` (or none), with `prompt` above the tree and `initial` (a
// folder, with back- or forward slashes) selected. Gives the folder chosen, or the empty text
// when the user cancelled.
std::wstring ChooseFolderShowingPrompt(HWND owner, const std::wstring& prompt,
                                       const std::wstring& initial);

#endif
