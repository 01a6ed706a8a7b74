/*
 * Hands requests from the web server's threads to the one thread that runs the dialogs, and
 * carries the answers back. State and Event wrap a request as a job and block in Post; the dialog
 * thread takes it with Next, from Run or AwaitAnswer, and settles it with Reply or Finish. mutex_
 * guards the hand-over fields and cv_ signals their changes in both directions, while stack_, ask_
 * and lastSent_ are used by the dialog thread without a lock. Finish comes last: after it Post
 * answers from result_ without the dialog thread.
 */
#include "apps/setupweb/session.h"

#include <stdexcept>

namespace lumeric::setupweb {

using nlohmann::json;

std::string Session::State() {
  Job job;
  job.state = true;
  return Post(std::move(job));
}

// The text is parsed on the request's thread before Post, so an event that ParseEvent throws on is
// not counted in inside_ and does not disturb the dialog thread.
std::string Session::Event(const std::string& body) {
  Job job;
  job.event = ParseEvent(body);
  return Post(std::move(job));
}

// Counts requests still queued on postMutex_ as well as the one being served, because Post raises
// inside_ before it queues.
bool Session::Busy() const {
  std::lock_guard lock(mutex_);
  return inside_ > 0;
}

// Blocks the request's thread until the dialog thread has answered or Finish has run. A refusal
// (ok false) comes back as std::invalid_argument, which SetupGate turns into status 400 for an
// event.
std::string Session::Post(Job job) {
  {
    // This lock is released before postMutex_ is taken. Holding it while queueing would keep the
    // dialog thread out of Reply, and the request ahead could not complete.
    std::lock_guard lock(mutex_);
    ++inside_;
  }
  std::lock_guard post(postMutex_);
  std::unique_lock lock(mutex_);
  Answer answer;
  if (finished_) {
    answer.body = json{{"ended", true}, {"result", result_}}.dump();
  } else {
    job_ = std::move(job);
    cv_.notify_all();
    // The wait releases mutex_, which lets Next and Reply in. finished_ is part of the condition
    // because Finish writes no answer for a job that was handed over but not yet taken.
    cv_.wait(lock, [&] { return answer_.has_value() || finished_; });
    if (answer_) {
      answer = std::move(*answer_);
      answer_.reset();
    } else {
      answer.body = json{{"ended", true}, {"result", result_}}.dump();
    }
    // Reply has already cleared the job on the usual path; this drops one that Finish left
    // untaken.
    job_.reset();
  }
  // Still under mutex_, and ahead of the throw, so that a refused event is counted out too.
  --inside_;
  if (!answer.ok) throw std::invalid_argument(answer.body);
  return answer.body;
}

// Blocks the dialog thread until a job is there. The job taken before must have been replied to:
// this same thread clears taken_, so calling Next with a reply outstanding would wait for ever.
Session::Job Session::Next() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return job_.has_value() && !taken_; });
  taken_ = true;
  // A copy is returned and job_ stays set until the reply; taken_ is what marks it as being worked
  // on.
  return *job_;
}

void Session::Reply(Answer answer) {
  std::lock_guard lock(mutex_);
  // With no job outstanding the answer is dropped. Storing it would hand it to the next request,
  // whose wait would end before its own job was looked at.
  if (!taken_) return;
  taken_ = false;
  job_.reset();
  answer_ = std::move(answer);
  cv_.notify_all();
}

// For points the dialog can reach with or without a request open, such as the start of the first
// Run or a question asked from inside an event.
void Session::ReplyIfWaiting(const json& body) {
  bool waiting;
  {
    std::lock_guard lock(mutex_);
    waiting = taken_;
  }
  // The lock above has been given up by now, since Reply locks mutex_ itself and the mutex is not
  // recursive.
  if (waiting) Reply({true, body.dump()});
}

// Besides building the JSON it makes the current view the baseline for the next Changes, so its
// result must reach the page or the two drift apart.
json Session::Full() {
  json j;
  if (stack_.empty()) return json{{"ended", false}};
  lastSent_ = stack_.back()->View();
  j["dialog"] = ToJson(lastSent_);
  if (ask_) j["ask"] = ToJson(*ask_);
  return j;
}

// Compares the top dialog with what was last sent and reports the controls that differ. The
// question on show goes along each time, because the page closes its question box when "ask" is
// absent.
json Session::Changes() {
  if (stack_.empty()) return json::object();
  DialogView now = stack_.back()->View();
  // Another dialog is on top than the one last sent, so a list of differences would be applied to
  // the wrong window. If serial 2 was opened over serial 1 and has ended, lastSent_ holds 2 and
  // the view says 1, and the whole of 1 is sent.
  if (now.serial != lastSent_.serial) return Full();
  json changed = json::array();
  for (const auto& c : ChangedControls(lastSent_, now)) changed.push_back(ToJson(c));
  json j = {{"changed", changed}, {"caption", now.caption}, {"focus", now.focus}};
  if (ask_) j["ask"] = ToJson(*ask_);
  lastSent_ = std::move(now);
  return j;
}

// Runs once per dialog and may be re-entered: Dispatch can lead to an inner Run, which takes over
// the jobs until its own host has ended. The outer loop then resumes and answers whatever event
// closed the inner dialog.
void Session::Run(DialogHost& host) {
  stack_.push_back(&host);
  // The event that opened this dialog learns of it at once.
  ReplyIfWaiting(Full());
  while (!host.Ended()) {
    Job job = Next();
    if (job.state) {
      Reply({true, Full().dump()});
      continue;
    }
    // AwaitAnswer consumes the answers to questions, so one that arrives here is late or repeated
    // and must not reach the host.
    if (job.event.kind == UiEvent::Kind::kAnswer) {
      Reply({false, "nothing has been asked"});
      continue;
    }
    try {
      host.Dispatch(job.event);
    } catch (const std::invalid_argument& e) {
      Reply({false, e.what()});
      continue;
    }
    // An event that ended this dialog is answered by the one below (or by
    // Finish), which shows what the end left behind.
    if (!host.Ended() && stack_.back() == &host) ReplyIfWaiting(Changes());
  }
  // Must match the push above, so that the dialog underneath is on top again when the outer Run
  // builds its Changes.
  stack_.pop_back();
}

// Called from within an event. That event is answered with the question, and the page's answer
// then arrives as a new job, which is left open for Run to settle after Dispatch returns.
std::optional<std::string> Session::AskFileName(bool save, const std::string& title, const std::string& current) {
  ask_ = Ask{save ? "save" : "open", title, current, 0};
  ReplyIfWaiting(Changes());
  // The answer stays open: it learns what the chosen file did.
  return AwaitAnswer("a file name is being asked for").path;
}

int Session::AskMessage(const std::string& text, const std::string& caption, unsigned type) {
  ask_ = Ask{"message", caption, text, type};
  ReplyIfWaiting(Changes());
  const UiEvent answer = AwaitAnswer("a message is being shown");
  // A button of zero counts as 1, the number the page sends for OK.
  return answer.button ? answer.button : 1;
}

// Returns with the answer's job still taken, so the caller's path must end in a reply before Next
// is called again. State requests are served meanwhile, so a page that is reloaded gets the
// question once more.
UiEvent Session::AwaitAnswer(const char* busy) {
  for (;;) {
    Job job = Next();
    if (job.state) {
      Reply({true, Full().dump()});
    } else if (job.event.kind != UiEvent::Kind::kAnswer) {
      Reply({false, busy});
    } else {
      // Cleared before returning, so the reply to this answer carries no "ask" and the page does
      // not open the box again.
      ask_.reset();
      return job.event;
    }
  }
}

// Releases a waiting request in either stage: a job already taken gets its answer here, and one
// not yet taken is answered by Post when it sees finished_. Requests arriving later take the
// finished_ branch in Post at once.
void Session::Finish(int result) {
  std::lock_guard lock(mutex_);
  finished_ = true;
  result_ = result;
  if (taken_) {
    taken_ = false;
    answer_ = Answer{true, json{{"ended", true}, {"result", result}}.dump()};
  }
  cv_.notify_all();
}

}  // namespace lumeric::setupweb
