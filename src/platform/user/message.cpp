#include "platform/user/message.h"

#include <utility>
#include <vector>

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
  // A copy, so that a listener may subscribe or leave while being called.
  const std::vector<Listener> listeners = Listeners();
  LRESULT result = 0;
  for (const Listener& l : listeners) result = l.fn(hwnd, message, wParam, lParam);
  return result;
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
