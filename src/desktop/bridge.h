// The page's side channel to the back end. The page posts {id, cmd, args} as JSON text; every
// reply and event goes back through one ordered queue that the main loop drains, so a job's
// last event always reaches the page before its reply.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "shell/dispatch.h"

namespace kivo::desktop {

// {"kind":"reply","id":N,"ok":V} or {"kind":"reply","id":N,"err":"TEXT"}.
std::string reply_text(const Json& id, const CommandResult& result);
// {"kind":"event","event":NAME,"payload":P}.
std::string event_text(std::string_view event, const OrderedJson& payload);

class OutboundQueue {
 public:
  // Runs the function on the main loop (soon, once).
  using Scheduler = std::function<void(std::function<void()>)>;
  // Hands texts, in order, to the page (main loop).
  using Sender = std::function<void(std::vector<std::string>)>;

  OutboundQueue(Scheduler scheduler, Sender sender)
      : scheduler_(std::move(scheduler)), sender_(std::move(sender)) {}

  // Any thread. Texts reach the sender in the order of their pushes.
  void push(std::string text);

 private:
  void drain();

  Scheduler scheduler_;
  Sender sender_;
  std::mutex mutex_;
  std::deque<std::string> pending_;
  bool scheduled_ = false;
};

class Bridge {
 public:
  struct Routes {
    // A program command; false when no command has that name (nothing started).
    std::function<bool(std::string_view command, Json args, shell::ReplyFn reply)> command;
    // A granted facility command; false when this build does not implement it.
    std::function<bool(std::string_view command, const Json& args, shell::ReplyFn reply)> facility;
    // Told of every call that passed the permission check (test builds).
    std::function<void(std::string_view command)> trace;
  };

  // `window`: the label of the window whose page posts the messages, as the permissions name it.
  Bridge(OutboundQueue& out, std::string_view window, Routes routes)
      : out_(out), window_(window), routes_(std::move(routes)) {}

  // One message from the page, on the main loop. `local_origin`: the view shows the app's own
  // page. Every message whose id can be read is answered exactly once, one the JSON reader
  // refuses included; a message without one is dropped.
  void on_message(std::string_view text, bool local_origin);

 private:
  shell::ReplyFn reply_for(Json id);

  OutboundQueue& out_;
  std::string window_;
  Routes routes_;
};

}  // namespace kivo::desktop
