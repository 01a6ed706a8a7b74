// The meeting point of the web server's threads and the thread that runs the
// dialog. The driver and the window-system stand-in are single-threaded, as
// on the platform: every message to a dialog is sent from the thread that
// called the dialog up, never from a request's thread. A request hands its
// event over and waits for the answer; the dialog thread takes one event at a
// time, sends the messages, and answers with what changed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/setupweb/gate.h"
#include "apps/setupweb/view.h"

namespace lumeric::setupweb {

class Session : public DialogApi {
 public:
  // Request threads.
  std::string State() override;
  std::string Event(const std::string& body) override;

  // The dialog thread. Run serves events to the host until it has ended; a
  // dialog run from inside an event (the About box) nests on top and is shown
  // instead until it ends.
  void Run(DialogHost& host);
  // A file dialog: the page asks the user for a path. Nothing for Cancel.
  std::optional<std::string> AskFileName(bool save, const std::string& title, const std::string& current);
  // A message box: the page shows it and answers the button pressed.
  int AskMessage(const std::string& text, const std::string& caption, unsigned type);
  // The dialog run is over: the event waiting is answered, and every later
  // request learns the result.
  void Finish(int result);

  // Whether a request thread is still inside State or Event.
  bool Busy() const;

 private:
  struct Job {
    bool state = false;  // a request for the whole state, not an event
    UiEvent event;
  };
  struct Answer {
    bool ok = true;
    std::string body;
  };

  std::string Post(Job job);
  Job Next();
  // Serves state requests and refuses other events, naming what is on show,
  // until the page answers the question on show.
  UiEvent AwaitAnswer(const char* busy);
  void Reply(Answer answer);
  void ReplyIfWaiting(const nlohmann::json& body);
  nlohmann::json Full();
  nlohmann::json Changes();

  std::mutex postMutex_;  // one request at a time reaches the dialog
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Job> job_;       // handed over, not yet taken
  bool taken_ = false;           // a job was taken and waits for its answer
  std::optional<Answer> answer_;
  bool finished_ = false;
  int result_ = 0;
  int inside_ = 0;

  // Dialog thread only.
  std::vector<DialogHost*> stack_;
  std::optional<Ask> ask_;
  DialogView lastSent_;
};

}  // namespace lumeric::setupweb
