// Modal dialogs. The stand-in holds no dialog templates of its own: a dialog
// runner, installed by whoever implements the dialogs (a front end, a test),
// runs the template asked for with the procedure given. Without one, no
// dialog can be created and the call answers -1, as the platform does for a
// template it cannot load.
#pragma once

#include <functional>

#include "platform/user/message.h"
#include "platform/user/resource.h"
#include "platform/win16/types.h"

namespace win16 {

using DLGPROC = BOOL (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The value the dialog ended with (EndDialog), or -1.
int16_t DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc);
int16_t DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);

using DialogRunner =
    std::function<int16_t(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param)>;
// Installs a runner; an empty function restores "cannot be created". Answers the old one.
DialogRunner SetDialogRunner(DialogRunner runner);

}  // namespace win16
