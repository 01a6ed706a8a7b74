#include "platform/user/dialogtemplate.h"

#include <map>

namespace win16 {
namespace {

std::map<UINT, const DialogTemplate*>& Templates() {
  static auto* templates = new std::map<UINT, const DialogTemplate*>;
  return *templates;
}

}  // namespace

void RegisterDialogTemplate(const DialogTemplate* dialog) {
  if (dialog) Templates()[dialog->id] = dialog;
}

const DialogTemplate* FindDialogTemplate(LPCSTR name) {
  // Only numbered templates are registered; a named one is never found.
  if (!name || !IS_INTRESOURCE(name)) return nullptr;
  auto it = Templates().find(RESOURCE_ID(name));
  return it == Templates().end() ? nullptr : it->second;
}

}  // namespace win16
