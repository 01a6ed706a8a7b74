// The dialogs of the window-system stand-in, shown on the setup page: a
// dialog runner that creates the dialog from its template and lets the page's
// events drive it, and the file dialogs and message boxes asked in the page.
#pragma once

#include "apps/setupweb/session.h"

namespace lumeric::setupweb {

// Installs the runner, the file-name provider and the message-box sink for
// the life of the object, and puts the previous ones back after.
class PageDialogs {
 public:
  explicit PageDialogs(Session& session);
  ~PageDialogs();
  PageDialogs(const PageDialogs&) = delete;
  PageDialogs& operator=(const PageDialogs&) = delete;

 private:
  struct Saved;
  Saved* saved_;
};

}  // namespace lumeric::setupweb
