/*
 * Turns the page's JSON messages into calls, and the back end's answers into JSON texts.
 * Bridge::on_message parses a message, checks the permission and hands the call, with a reply
 * function that answers once, to the command route or the facility route. Each reply and each
 * event becomes a text pushed to OutboundQueue, which gathers texts under its mutex and has the
 * scheduler run one drain that passes the whole batch to the sender. When the reader refuses a
 * message, IdScan recovers its id so that the call is still answered with an error.
 */
#include "desktop/bridge.h"

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <optional>

#include "base/json_syntax.h"
#include "shell/acl.h"

namespace kivo::desktop {
namespace {

// Reads the "id" member of a message the JSON reader refused, past whatever is wrong elsewhere
// in it (a lone surrogate in an argument, a text cut short), so that its call still gets its
// answer. Only the top-level object is looked at; strings are skipped with their escapes as
// they stand.
class IdScan {
 public:
  explicit IdScan(std::string_view text) : t_(text) {}

  std::optional<std::int64_t> id() {
    if (!eat('{')) return std::nullopt;
    while (true) {
      std::string_view key;
      if (!string(&key) || !eat(':')) return std::nullopt;
      if (key == "id") return integer();
      if (!skip_value()) return std::nullopt;
      if (!eat(',')) return std::nullopt;
    }
  }

 private:
  void blank() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
      ++i_;
  }
  bool eat(char c) {
    blank();
    if (i_ >= t_.size() || t_[i_] != c) return false;
    ++i_;
    return true;
  }
  // out gets the raw text between the quotes, with escapes not decoded. A backslash skips the next
  // character, so an escaped quote does not end the string. A string that never closes fails.
  bool string(std::string_view* out) {
    if (!eat('"')) return false;
    std::size_t start = i_;
    while (i_ < t_.size()) {
      char c = t_[i_++];
      if (c == '"') {
        if (out) *out = t_.substr(start, i_ - 1 - start);
        return true;
      }
      if (c == '\\') ++i_;
    }
    return false;
  }
  // A nested value is skipped by counting brackets of both kinds together, and strings are stepped
  // over whole so that brackets inside them do not count. Anything else is read as a bare token up
  // to a delimiter or a blank, and it must be at least one character long.
  bool skip_value() {
    blank();
    if (i_ >= t_.size()) return false;
    if (t_[i_] == '"') return string(nullptr);
    if (t_[i_] == '{' || t_[i_] == '[') {
      int depth = 0;
      while (i_ < t_.size()) {
        char c = t_[i_];
        if (c == '"') {
          if (!string(nullptr)) return false;
          continue;
        }
        ++i_;
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return true;
      }
      return false;
    }
    std::size_t start = i_;
    while (i_ < t_.size() && t_[i_] != ',' && t_[i_] != '}' && t_[i_] != ']' && t_[i_] != ' ' &&
           t_[i_] != '\t' && t_[i_] != '\n' && t_[i_] != '\r')
      ++i_;
    return i_ > start;
  }
  // A whole number as the page writes its ids; a fraction or an exponent is no id.
  std::optional<std::int64_t> integer() {
    blank();
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(t_.data() + i_, t_.data() + t_.size(), value);
    if (ec != std::errc() || end == t_.data() + i_) return std::nullopt;
    // With "7.5", from_chars reads 7 and stops at the '.'. Without this check the id would be
    // taken as 7.
    if (end < t_.data() + t_.size() && (*end == '.' || *end == 'e' || *end == 'E'))
      return std::nullopt;
    return value;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

// Names the fault when the syntax checker reports one, and otherwise says only "not JSON".
std::string unreadable_text(std::string_view text) {
  auto fault = check_json_syntax(text);
  return fmt::format("invalid message: {}", fault ? json_error_to_string(*fault) : "not JSON");
}

}  // namespace

std::string reply_text(const Json& id, const CommandResult& result) {
  // The ordered object keeps the order of insertion: kind, id, then ok or err.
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
    // Only the push that finds no drain scheduled asks for one. Later pushes join the pending list
    // that this drain will take. The scheduler is called outside the lock.
    schedule = !std::exchange(scheduled_, true);
  }
  if (schedule) scheduler_([this] { drain(); });
}

void OutboundQueue::drain() {
  std::vector<std::string> batch;
  {
    std::lock_guard lock(mutex_);
    batch.assign(std::make_move_iterator(pending_.begin()),
                 std::make_move_iterator(pending_.end()));
    pending_.clear();
    // The flag is cleared under the same lock as the take, so a push after this point schedules a
    // new drain and its text is not left waiting. The sender runs outside the lock, so it may
    // itself push again.
    scheduled_ = false;
  }
  if (!batch.empty()) sender_(std::move(batch));
}

shell::ReplyFn Bridge::reply_for(Json id) {
  // Every copy of the returned function shares this flag. The first call to exchange it sends the
  // reply, and any later call, from any copy or thread, is dropped.
  auto sent = std::make_shared<std::atomic<bool>>(false);
  return [this, id = std::move(id), sent](CommandResult result) {
    if (sent->exchange(true)) return;
    out_.push(reply_text(id, result));
  };
}

void Bridge::on_message(std::string_view text, bool local_origin) {
  Json msg;
  if (!parse_json(text, msg)) {
    // A refused message is answered with an error only when IdScan finds an integer id in it.
    if (auto id = IdScan(text).id()) reply_for(Json(*id))(error(unreadable_text(text)));
    return;
  }
  if (!msg.is_object()) return;
  auto id_it = msg.find("id");
  // Without an integer id no reply could be matched to the call, so the message is dropped
  // unanswered.
  if (id_it == msg.end() || !id_it->is_number_integer()) return;
  shell::ReplyFn reply = reply_for(*id_it);

  auto cmd_it = msg.find("cmd");
  if (cmd_it == msg.end() || !cmd_it->is_string()) {
    reply(error("invalid message: no command name"));
    return;
  }
  const std::string command = cmd_it->get<std::string>();
  Json args = Json::object();
  // A missing or null args becomes an empty object.
  if (auto it = msg.find("args"); it != msg.end() && !it->is_null()) args = std::move(*it);

  // The permission check runs before the trace and before any route, so a refused call is answered
  // but never traced.
  if (!shell::acl_allows({command, window_, local_origin})) {
    reply(error(shell::acl_refusal_text(command)));
    return;
  }
  if (routes_.trace) routes_.trace(command);

  try {
    // This is a prefix test: commands that start with "plugin:" go to the facility route and all
    // others go to the program's commands. A route that is absent or returns false gets a
    // not-available answer.
    if (command.rfind("plugin:", 0) == 0) {
      if (!routes_.facility || !routes_.facility(command, args, reply))
        reply(error(fmt::format("Command {} is not available in this application", command)));
      return;
    }
    if (!routes_.command || !routes_.command(command, std::move(args), reply))
      reply(error(shell::command_not_found_text(command)));
  } catch (const std::exception& e) {
    // An exception from either route becomes an error reply carrying its message. If the command
    // had already replied, the once-only flag drops this second answer.
    reply(error(fmt::format("내부 오류: {}", e.what())));
  }
}

}  // namespace kivo::desktop
