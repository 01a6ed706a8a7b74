// Modal dialogs.
//
// DialogBoxParam makes the dialog from its registered template
// (dialogtemplate.h): the dialog window, centred on its owner as the template
// places it, and one window per control with the template's id, kind, text,
// position and style. It sends WM_INITDIALOG (lParam: the param), paints the
// owner-drawn controls, and then hands the dialog to the installed modal
// loop, which stands for the user: a front end that relays a person's input,
// or a test that plays a script. The loop feeds input through the calls
// below until the dialog's procedure calls EndDialog, and returns:
//
//   win16::SetModalLoop([](win16::HWND dialog) {
//     win16::TypeText(dialog, 194, "8.5");      // focus to the field, new text, EN_CHANGE
//     win16::ClickButton(dialog, 197);          // focus moves (EN_KILLFOCUS for 194), then BN_CLICKED
//     win16::ClickButton(dialog, win16::IDOK);  // the procedure ends the dialog
//   });
//
// A loop that returns while its dialog still runs has the dialog closed as by
// the system menu's Close (WM_SYSCOMMAND SC_CLOSE); if even that does not end
// it, the run answers IDCANCEL. A dialog opened from inside another's
// procedure (an About box from a menu) calls the loop again, nested, for the
// new dialog; the outer one continues when the inner returns.
//
// Between events a front end reads the controls with GetWindowState
// (window.h); their revision numbers tell what an event changed. USER is of
// one thread, as on the platform: every call for a dialog, reads included,
// must come from the thread that runs its modal loop (a front end serving
// requests elsewhere hands them over to it).
//
// Without a template or without a modal loop, no dialog can be created and
// the call answers -1, as the platform does for a template it cannot load.
// A dialog runner (SetDialogRunner) replaces all of this: it is handed the
// call itself and answers for the dialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/user/message.h"
#include "platform/user/resource.h"
#include "platform/win16/types.h"

namespace win16 {

using DLGPROC = BOOL (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The value the dialog ended with (EndDialog), or -1.
int16_t DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc);
int16_t DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);

// Ends the modal run with result once the current message is handled.
BOOL EndDialog(HWND dialog, int16_t result);

using ModalLoop = std::function<void(HWND dialog)>;
// Installs a loop; an empty function restores "cannot be created". Answers the old one.
ModalLoop SetModalLoop(ModalLoop loop);

// The innermost dialog whose modal run is in progress (0: none).
HWND ActiveDialog();

// The user's input, turned into the messages the platform sends. Each answers
// false and does nothing when the control does not exist, is hidden or is
// disabled (or the dialog has ended), as a person could not use it then.
//
// A click: the focus moves to the button; a check box toggles and a radio
// button is checked (its group's others unchecked); then WM_COMMAND
// BN_CLICKED. Push buttons and owner-drawn buttons only notify.
bool ClickButton(HWND dialog, int id);
// Focus to the edit field, its text replaced (cut to the field's limit),
// then EN_CHANGE.
bool TypeText(HWND dialog, int id, const std::string& text);
// Focus only (a click into a field, the Tab key).
bool FocusControl(HWND dialog, int id);
// The Enter key: the default push button's command, the focus staying where
// it is. The Esc key: IDCANCEL's.
bool PressEnter(HWND dialog);
bool PressEscape(HWND dialog);
// A list box: the lines given become the whole selection (one line unless
// the box allows several), then LBN_SELCHANGE.
bool SelectListLines(HWND dialog, int id, const std::vector<int>& lines);
// A click on one line: toggled in a multiple-selection box, else the only
// selection; then LBN_SELCHANGE.
bool ClickListLine(HWND dialog, int id, int line);
// A drop-down list: entry index selected, then CBN_SELCHANGE.
bool SelectComboEntry(HWND dialog, int id, int index);
// A scroll bar: WM_VSCROLL with the code and, for the thumb codes, its position.
bool ScrollBarAction(HWND dialog, int id, WPARAM code, int16_t thumb = 0);
// A menu item: WM_COMMAND with the item's id and lParam 0.
bool ChooseMenuItem(HWND dialog, UINT id);
// The system menu: WM_SYSCOMMAND (SC_CLOSE).
bool SystemCommand(HWND dialog, WPARAM command);

// Replaces the whole modal run: the runner answers for the dialog.
using DialogRunner =
    std::function<int16_t(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param)>;
// Installs a runner; an empty function restores the modal run. Answers the old one.
DialogRunner SetDialogRunner(DialogRunner runner);

}  // namespace win16
