#include "desktop/bridge.h"

#include <fmt/format.h>

#include <atomic>

#include "shell/acl.h"

namespace kivo::desktop {

std::string reply_text(const Json& id, const CommandResult& result) {
  OrderedJson msg;
  msg["kind"] = "reply";
  msg["id"] = id;
  if (result)
    msg["ok"] = result.value();
  else
    msg["err"] = result.error();
  return dump_json(msg);
}

std::string event_text(std::string_view event, const OrderedJson& payload) {
  OrderedJson msg;
  msg["kind"] = "event";
  msg["event"] = std::string(event);
  msg["payload"] = payload;
  return dump_json(msg);
}

void OutboundQueue::push(std::string text) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(text));
    schedule = !std::exchange(scheduled_, true);
  }
  if (schedule) scheduler_([this] { drain(); });
}

void OutboundQueue::drain() {
  std::vector<std::string> batch;
  {
    std::lock_guard lock(mutex_);
    batch.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    pending_.clear();
    scheduled_ = false;
  }
  if (!batch.empty()) sender_(std::move(batch));
}

ReplyFn Bridge::reply_for(Json id) {
  auto sent = std::make_shared<std::atomic<bool>>(false);
  return [this, id = std::move(id), sent](CommandResult result) {
    if (sent->exchange(true)) return;
    out_.push(reply_text(id, result));
  };
}

void Bridge::on_message(std::string_view text, bool local_origin) {
  Json msg;
  if (!parse_json(text, msg) || !msg.is_object()) return;
  auto id_it = msg.find("id");
  if (id_it == msg.end() || !id_it->is_number_integer()) return;
  ReplyFn reply = reply_for(*id_it);

  auto cmd_it = msg.find("cmd");
  if (cmd_it == msg.end() || !cmd_it->is_string()) {
    reply(error("invalid message: no command name"));
    return;
  }
  const std::string command = cmd_it->get<std::string>();
  Json args = Json::object();
  if (auto it = msg.find("args"); it != msg.end() && !it->is_null()) args = std::move(*it);

  if (!acl_allows({command, "main", local_origin})) {
    reply(error(acl_refusal_text(command)));
    return;
  }
  if (routes_.trace) routes_.trace(command);

  try {
    if (command.rfind("plugin:", 0) == 0) {
      if (!routes_.facility || !routes_.facility(command, args, reply))
        reply(error(fmt::format("Command {} is not available in this application", command)));
      return;
    }
    if (!routes_.command || !routes_.command(command, std::move(args), reply))
      reply(error(command_not_found_text(command)));
  } catch (const std::exception& e) {
    reply(error(fmt::format("내부 오류: {}", e.what())));
  }
}

}  // namespace kivo::desktop
