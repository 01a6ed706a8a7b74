#include "platform/user/dialogtemplate.h"

#include <algorithm>
#include <map>
#include <vector>

namespace win16 {
namespace {

// Per number, every registration in order; the latest is the one in force.
std::map<UINT, std::vector<const DialogTemplate*>>& Templates() {
  static auto* templates = new std::map<UINT, std::vector<const DialogTemplate*>>;
  return *templates;
}

}  // namespace

void RegisterDialogTemplate(const DialogTemplate* dialog) {
  if (dialog) Templates()[dialog->id].push_back(dialog);
}

void UnregisterDialogTemplate(const DialogTemplate* dialog) {
  if (!dialog) return;
  auto it = Templates().find(dialog->id);
  if (it == Templates().end()) return;
  std::erase(it->second, dialog);
  if (it->second.empty()) Templates().erase(it);
}

const DialogTemplate* FindDialogTemplate(LPCSTR name) {
  // Only numbered templates are registered; a named one is never found.
  if (!name || !IS_INTRESOURCE(name)) return nullptr;
  auto it = Templates().find(RESOURCE_ID(name));
  return it == Templates().end() || it->second.empty() ? nullptr : it->second.back();
}

}  // namespace win16
