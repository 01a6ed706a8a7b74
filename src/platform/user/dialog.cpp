#include "platform/user/dialog.h"

#include <utility>

namespace win16 {
namespace {

DialogRunner& Runner() {
  static DialogRunner runner;
  return runner;
}

}  // namespace

int16_t DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  // Copied, so that a runner may replace itself while its dialog runs.
  const DialogRunner runner = Runner();
  if (!runner) return -1;
  return runner(instance, templateName, owner, proc, param);
}

int16_t DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) {
  return DialogBoxParam(instance, templateName, owner, proc, 0);
}

DialogRunner SetDialogRunner(DialogRunner runner) {
  DialogRunner old = std::move(Runner());
  Runner() = std::move(runner);
  return old;
}

}  // namespace win16
