// The hand-over between request threads and the dialog's own thread, against
// a small dialog of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "apps/setupweb/session.h"

namespace lumeric::setupweb {
namespace {

using nlohmann::json;

// Two check boxes, an edit, OK, a button that opens a nested box and a menu
// command that asks for a file. Records the thread each event came on.
class FakeDialog : public DialogHost {
 public:
  // The order of the controls matters: tests index them by position, 1 for check box 10 and 3 for
  // the edit.
  FakeDialog(Session& session, int templateId, uint64_t serial) : session_(session) {
    view_.serial = serial;
    view_.templateId = templateId;
    view_.caption = "Fake " + std::to_string(templateId);
    view_.w = 100;
    view_.h = 50;
    view_.controls = {Control(1, "push", "OK"), Control(10, "check", "&One"), Control(11, "check", "&Two"),
                      Control(20, "edit", ""), Control(30, "push", "&Nested")};
  }

  DialogView View() const override { return view_; }
  bool Ended() const override { return ended_; }

  void Dispatch(const UiEvent& e) override {
    // Noted before anything can throw, so a refused event is recorded as well.
    threads.push_back(std::this_thread::get_id());
    ControlView* c = Find(e.id);
    switch (e.kind) {
      case UiEvent::Kind::kClick:
        // Thrown on the dialog's thread; the session has to hand it to the thread that sent the
        // event.
        if (!c) throw std::invalid_argument("no control " + std::to_string(e.id));
        if (c->kind == "check") c->check = !c->check;
        if (e.id == 1) ended_ = true;
        if (e.id == 30) {
          // Run returns only when the nested box has ended, so this Dispatch stays open while the
          // nested box takes the events. The text is set afterwards to show that the outer dialog
          // went on from here. The higher serial tells the two boxes apart.
          FakeDialog nested(session_, 102, view_.serial + 1);
          session_.Run(nested);
          Find(20)->text = "after nested";
        }
        break;
      case UiEvent::Kind::kText:
        c->text = e.text;
        break;
      case UiEvent::Kind::kMenu: {
        // Holds up the dialog's thread until the page answers; no value means the question was
        // cancelled. Any menu id leads here.
        const auto path = session_.AskFileName(false, "Load Engraving Setup", "last.las");
        Find(20)->text = path ? *path : "(cancelled)";
        break;
      }
      case UiEvent::Kind::kClose:
        ended_ = true;
        break;
      default:
        break;
    }
  }

  std::vector<std::thread::id> threads;

 private:
  static ControlView Control(int id, const char* kind, const char* text) {
    ControlView c;
    c.id = id;
    c.kind = kind;
    c.text = text;
    return c;
  }
  // Null for an unknown id. The pointer leads into view_.controls, which keeps its size after
  // construction.
  ControlView* Find(int id) {
    for (auto& c : view_.controls)
      if (c.id == id) return &c;
    return nullptr;
  }

  Session& session_;
  DialogView view_;
  bool ended_ = false;
};

// Runs the dialog on a thread of its own, as the program runs it on the
// thread that called the driver.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dialog lives on this thread's stack, so the recorded ids are copied out before it goes.
    // Finish follows Run and supplies the result 1 that later requests receive. Tests may read
    // threads_ and dialogThreadId_ only after joining the thread.
    dialogThread_ = std::thread([this] {
      dialogThreadId_ = std::this_thread::get_id();
      FakeDialog dialog(session_, 101, 1);
      session_.Run(dialog);
      threads_ = dialog.threads;
      session_.Finish(1);
    });
  }
  void TearDown() override {
    // A test that ended the dialog itself has joined already. Otherwise a close event is sent, and
    // whatever it throws is dropped so that the join is reached: destroying a std::thread that is
    // still joinable ends the program.
    if (dialogThread_.joinable()) {
      try {
        session_.Event(R"({"type":"close"})");
      } catch (...) {
      }
      dialogThread_.join();
    }
  }
  json Send(const std::string& event) { return json::parse(session_.Event(event)); }
  static std::vector<int> Ids(const json& changed) {
    std::vector<int> ids;
    for (const auto& c : changed) ids.push_back(c["id"].get<int>());
    return ids;
  }

  Session session_;
  std::thread dialogThread_;
  std::thread::id dialogThreadId_;
  std::vector<std::thread::id> threads_;
};

TEST_F(SessionTest, StateIsTheWholeDialogAndEventsAnswerWhatChanged) {
  // State gives the whole view. An event answers with the controls that differ from the last
  // answer, so clicking 11 returns one control of the five.
  const json state = json::parse(session_.State());
  ASSERT_TRUE(state.contains("dialog"));
  EXPECT_EQ(state["dialog"]["template"], 101);
  EXPECT_EQ(state["dialog"]["controls"].size(), 5u);

  const json click = Send(R"({"type":"click","id":11})");
  EXPECT_FALSE(click.contains("dialog"));
  EXPECT_EQ(Ids(click["changed"]), std::vector<int>{11});
  EXPECT_EQ(click["changed"][0]["check"], 1);

  const json typed = Send(R"({"type":"text","id":20,"text":"8.5"})");
  EXPECT_EQ(Ids(typed["changed"]), std::vector<int>{20});
  EXPECT_EQ(typed["changed"][0]["text"], "8.5");

  // Nothing changed since the last answer: nothing is sent again.
  const json again = Send(R"({"type":"text","id":20,"text":"8.5"})");
  EXPECT_TRUE(again["changed"].empty());
}

TEST_F(SessionTest, EventsReachTheDialogOnItsOwnThread) {
  Send(R"({"type":"click","id":10})");
  // A second request thread, joined before OK is sent, so the three events come in a known order.
  std::thread other([&] { Send(R"({"type":"click","id":11})"); });
  other.join();
  const json end = Send(R"({"type":"click","id":1})");
  EXPECT_EQ(end["ended"], true);
  EXPECT_EQ(end["result"], 1);
  // Joining makes the writes to threads_ visible here and lets TearDown skip its close.
  dialogThread_.join();
  ASSERT_EQ(threads_.size(), 3u);
  for (const auto& id : threads_) EXPECT_EQ(id, dialogThreadId_);
}

TEST_F(SessionTest, ANestedDialogIsShownUntilItEnds) {
  // When another dialog comes to the front, the answer is its whole view and not a list of
  // changes.
  const json opened = Send(R"({"type":"click","id":30})");
  ASSERT_TRUE(opened.contains("dialog"));
  EXPECT_EQ(opened["dialog"]["template"], 102);
  // Events now go to the nested box.
  const json inner = Send(R"({"type":"click","id":10})");
  EXPECT_EQ(Ids(inner["changed"]), std::vector<int>{10});
  // OK ends the nested box alone. The outer Dispatch then resumes and sets its edit before this
  // answer is made, so the text is already in the view.
  const json closed = Send(R"({"type":"click","id":1})");
  ASSERT_TRUE(closed.contains("dialog"));
  EXPECT_EQ(closed["dialog"]["template"], 101);
  EXPECT_EQ(closed["dialog"]["controls"][3]["text"], "after nested");
  // The outer dialog kept its own state.
  EXPECT_EQ(closed["dialog"]["controls"][1]["check"], 0);
}

TEST_F(SessionTest, AFileNameIsAskedInThePage) {
  // The request is answered while Dispatch still waits in AskFileName, so the page can show the
  // question.
  const json asked = Send(R"({"type":"menu","id":170})");
  ASSERT_TRUE(asked.contains("ask"));
  EXPECT_EQ(asked["ask"]["kind"], "open");
  EXPECT_EQ(asked["ask"]["title"], "Load Engraving Setup");
  EXPECT_EQ(asked["ask"]["text"], "last.las");
  // Until it is answered, nothing else reaches the dialog; a reload sees the question.
  EXPECT_THROW(Send(R"({"type":"click","id":10})"), std::invalid_argument);
  EXPECT_TRUE(json::parse(session_.State()).contains("ask"));

  // The answer releases the waiting dialog, and what the menu event changed comes with this reply.
  const json answered = Send(R"({"type":"answer","path":"/tmp/x.las"})");
  EXPECT_FALSE(answered.contains("ask"));
  EXPECT_EQ(Ids(answered["changed"]), std::vector<int>{20});
  EXPECT_EQ(answered["changed"][0]["text"], "/tmp/x.las");

  Send(R"({"type":"menu","id":170})");
  const json cancelled = Send(R"({"type":"answer","path":null})");
  EXPECT_EQ(cancelled["changed"][0]["text"], "(cancelled)");
  // An answer nobody asked for is refused.
  EXPECT_THROW(Send(R"({"type":"answer","path":"/tmp/y.las"})"), std::invalid_argument);
}

TEST_F(SessionTest, AfterTheEndEveryRequestLearnsTheResult) {
  // The refusal leaves the dialog running, so the close that follows still works.
  EXPECT_THROW(Send(R"({"type":"click","id":99})"), std::invalid_argument);
  Send(R"({"type":"close"})");
  dialogThread_.join();
  EXPECT_EQ(json::parse(session_.State())["ended"], true);
  // A request after the end does not wait for the dialog; it gets the value given to Finish.
  EXPECT_EQ(Send(R"({"type":"click","id":10})")["result"], 1);
}

TEST(ParseEvent, ReadsEachKindAndRefusesTheRest) {
  // "lineup" is 0, the value of SB_LINEUP in Windows.
  EXPECT_EQ(ParseEvent(R"({"type":"scroll","id":192,"code":"lineup"})").scrollCode, 0);
  EXPECT_EQ(ParseEvent(R"({"type":"scroll","id":192,"code":"thumbtrack","pos":40})").pos, 40);
  EXPECT_EQ(ParseEvent(R"({"type":"select","id":186,"index":2})").index, 2);
  EXPECT_EQ(ParseEvent(R"({"type":"text","id":194,"text":"kelp"})").text, "kelp");
  // A null path is valid and means Cancel, so it has to stay distinct from a name.
  EXPECT_FALSE(ParseEvent(R"({"type":"answer","path":null})").path.has_value());
  EXPECT_EQ(*ParseEvent(R"({"type":"answer","path":"a.las"})").path, "a.las");
  EXPECT_EQ(ParseEvent(R"({"type":"key","key":"escape"})").kind, UiEvent::Kind::kEscape);
  // Ids must be whole numbers, and 70000 is past the 16-bit limit of 65535. The last text lacks
  // its closing brace: the JSON library's own parse error is not a std::invalid_argument, so
  // ParseEvent has to turn it into one, the type the gate answers with 400.
  for (const char* bad : {"", "[]", "{}", R"({"type":"click"})", R"({"type":"click","id":"1"})",
                          R"({"type":"click","id":1.5})", R"({"type":"click","id":70000})",
                          R"({"type":"text","id":194})", R"({"type":"scroll","id":192,"code":"sideways"})",
                          R"({"type":"launch","id":1})", R"({"type":"key","key":"f1"})", R"({"type":"text","id":194,"text":"x")"}) {
    EXPECT_THROW(ParseEvent(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace lumeric::setupweb
