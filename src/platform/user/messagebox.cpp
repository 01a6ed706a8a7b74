#include "platform/user/messagebox.h"

#include <cstdio>
#include <utility>

namespace win16 {
namespace {

// Nobody is there to press a button: the box answers as if its first button
// were pressed.
int16_t DefaultSink(const std::string& text, const std::string& caption, UINT type) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  return (type & 0x000F) == MB_YESNO ? IDYES : IDOK;
}

// Never destroyed, so that a box raised while the program exits still shows.
MessageBoxSink& Sink() {
  static auto* sink = new MessageBoxSink(DefaultSink);
  return *sink;
}

}  // namespace

int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // Copied first: a sink may replace itself while it runs.
  MessageBoxSink sink = Sink();
  return sink(text ? text : "", caption ? caption : "", type);
}

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
  MessageBoxSink old = std::exchange(Sink(), sink ? std::move(sink) : MessageBoxSink(DefaultSink));
  return old;
}

}  // namespace win16
