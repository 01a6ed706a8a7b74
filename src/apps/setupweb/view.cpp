#include "apps/setupweb/view.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace lumeric::setupweb {
namespace {

using nlohmann::json;

// Scroll codes as the window system numbers them.
struct ScrollName {
  const char* name;
  int code;
};
constexpr ScrollName kScrollCodes[] = {
    {"lineup", 0},        {"linedown", 1}, {"pageup", 2}, {"pagedown", 3}, {"thumbposition", 4},
    {"thumbtrack", 5},    {"top", 6},      {"bottom", 7}, {"endscroll", 8},
};

int IntField(const json& j, const char* name) {
  const auto it = j.find(name);
  // A missing field and one of another type are refused alike; 3.0 is refused too, since the
  // library holds it as a floating-point number.
  if (it == j.end() || !it->is_number_integer()) throw std::invalid_argument(std::string("\"") + name + "\" must be an integer");
  const auto v = it->get<int64_t>();
  // The range takes in both signed and unsigned 16-bit values: -1 and 65535 pass, 65536 does not.
  // It is checked in 64 bits, before the cast to int could cut anything off.
  if (v < -32768 || v > 65535) throw std::invalid_argument(std::string("\"") + name + "\" is out of range");
  return static_cast<int>(v);
}

std::string StringField(const json& j, const char* name) {
  const auto it = j.find(name);
  if (it == j.end() || !it->is_string()) throw std::invalid_argument(std::string("\"") + name + "\" must be a string");
  return it->get<std::string>();
}

}  // namespace

UiEvent ParseEvent(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw std::invalid_argument("not a JSON object");
  const std::string type = StringField(j, "type");
  UiEvent e;
  if (type == "click") {
    e.kind = UiEvent::Kind::kClick;
    e.id = IntField(j, "id");
  } else if (type == "text") {
    e.kind = UiEvent::Kind::kText;
    e.id = IntField(j, "id");
    e.text = StringField(j, "text");
  } else if (type == "focus") {
    e.kind = UiEvent::Kind::kFocus;
    e.id = IntField(j, "id");
  } else if (type == "scroll") {
    e.kind = UiEvent::Kind::kScroll;
    e.id = IntField(j, "id");
    const std::string code = StringField(j, "code");
    e.scrollCode = -1;
    for (const auto& s : kScrollCodes)
      if (code == s.name) e.scrollCode = s.code;
    if (e.scrollCode < 0) throw std::invalid_argument("unknown scroll code \"" + code + "\"");
    if (j.contains("pos")) e.pos = IntField(j, "pos");
  } else if (type == "select") {
    e.kind = UiEvent::Kind::kSelect;
    e.id = IntField(j, "id");
    e.index = IntField(j, "index");
  } else if (type == "combo") {
    e.kind = UiEvent::Kind::kCombo;
    e.id = IntField(j, "id");
    e.index = IntField(j, "index");
  } else if (type == "menu") {
    e.kind = UiEvent::Kind::kMenu;
    e.id = IntField(j, "id");
  } else if (type == "close") {
    e.kind = UiEvent::Kind::kClose;
  } else if (type == "key") {
    const std::string key = StringField(j, "key");
    if (key == "enter")
      e.kind = UiEvent::Kind::kEnter;
    else if (key == "escape")
      e.kind = UiEvent::Kind::kEscape;
    else if (key == "tab" || key == "backtab" || key == "up" || key == "down" || key == "left" || key == "right" ||
             key == "home" || key == "end" || key == "space") {
      e.kind = UiEvent::Kind::kKey;
      e.key = key;
    } else
      throw std::invalid_argument("unknown key \"" + key + "\"");
  } else if (type == "answer") {
    e.kind = UiEvent::Kind::kAnswer;
    if (j.contains("path") && !j["path"].is_null()) e.path = StringField(j, "path");
    if (j.contains("button")) e.button = IntField(j, "button");
  } else {
    throw std::invalid_argument("unknown event type \"" + type + "\"");
  }
  return e;
}

json ToJson(const ControlView& c) {
  json j = {{"id", c.id}, {"kind", c.kind}, {"x", c.x}, {"y", c.y}, {"w", c.w}, {"h", c.h},
            {"text", c.text}, {"visible", c.visible}, {"enabled", c.enabled}};
  if (c.kind == "push") j["default"] = c.isDefault;
  if (c.kind == "static") j["centered"] = c.centered;
  if (c.kind == "check" || c.kind == "radio") j["check"] = c.check;
  if (c.kind == "edit") j["limit"] = c.limit;
  if (c.kind == "listbox") {
    j["lines"] = c.lines;
    j["tabStops"] = c.tabStops;
    j["selected"] = c.selected;
    j["multiSelect"] = c.multiSelect;
    j["caret"] = c.caret;
  }
  if (c.kind == "combo") {
    j["lines"] = c.lines;
    j["curSel"] = c.curSel;
  }
  if (c.kind == "vscroll") {
    j["min"] = c.min;
    j["max"] = c.max;
    j["pos"] = c.pos;
  }
  if (c.kind == "owner") j["fill"] = c.fill;
  return j;
}

json ToJson(const DialogView& d) {
  // Starting from an explicit array makes a dialog without a menu send [] and not null.
  json menu = json::array();
  for (const auto& p : d.menu) {
    json items = json::array();
    for (const auto& i : p.items) items.push_back({{"id", i.id}, {"text", i.text}});
    menu.push_back({{"text", p.text}, {"items", items}});
  }
  json controls = json::array();
  for (const auto& c : d.controls) controls.push_back(ToJson(c));
  return {{"serial", d.serial}, {"template", d.templateId}, {"caption", d.caption},
          {"x", d.x}, {"y", d.y}, {"w", d.w}, {"h", d.h},
          {"menu", menu}, {"controls", controls}, {"focus", d.focus}};
}

json ToJson(const Ask& a) {
  return {{"kind", a.kind}, {"title", a.title}, {"text", a.text}, {"type", a.type}};
}

// Controls are matched by id, not by place in the list. If before holds 1 and 2, and now holds 2
// with a new text and 3, the result is 2 and 3; that 1 is gone is not told.
std::vector<ControlView> ChangedControls(const DialogView& before, const DialogView& now) {
  std::vector<ControlView> changed;
  for (const auto& c : now.controls) {
    const ControlView* old = nullptr;
    for (const auto& b : before.controls)
      if (b.id == c.id) old = &b;
    if (!old || !(*old == c)) changed.push_back(c);
  }
  return changed;
}

}  // namespace lumeric::setupweb
