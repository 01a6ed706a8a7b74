/*
 * Sends each message one of two ways: a live window's handle leads to that window's dispatch,
 * while a broadcast or any other handle reaches the subscribed listeners. Calls are direct, so the
 * sender waits for the answer. Subscribing hands out the id that later removes the listener.
 */
#include "platform/user/message.h"

#include <utility>
#include <vector>

#include "platform/user/window.h"
#include "platform/user/window_table.h"

namespace win16 {
namespace {

struct Listener {
  int id;
  MessageListener fn;
};

std::vector<Listener>& Listeners() {
  static std::vector<Listener> listeners;
  return listeners;
}

int next_id = 1;

}  // namespace

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd != HWND_BROADCAST && IsWindow(hwnd)) return detail::DispatchToWindow(hwnd, message, wParam, lParam);
  // A copy, so that a listener may subscribe or leave while being called.
  const std::vector<Listener> listeners = Listeners();
  LRESULT result = 0;
  // A listener removed during this round is still called in it; one added waits for the next
  // message.
  for (const Listener& l : listeners) result = l.fn(hwnd, message, wParam, lParam);
  return result;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND control = GetDlgItem(dialog, id);
  return control ? SendMessage(control, message, wParam, lParam) : 0;
}

int AddMessageListener(MessageListener listener) {
  const int id = next_id++;
  Listeners().push_back({id, std::move(listener)});
  return id;
}

void RemoveMessageListener(int id) {
  auto& listeners = Listeners();
  std::erase_if(listeners, [id](const Listener& l) { return l.id == id; });
}

}  // namespace win16
