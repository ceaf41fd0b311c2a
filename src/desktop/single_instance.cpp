#include "desktop/single_instance.h"

#include "base/numbers.h"

namespace kivo::desktop {

std::string object_path(std::string_view identifier) {
  std::string path = "/";
  for (char c : identifier) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    path += c == '.' ? '/' : plain ? c : '_';
  }
  return path;
}

std::optional<std::uint32_t> startup_time(std::string_view startup_id) {
  constexpr std::string_view kMark = "_TIME";
  const auto at = startup_id.rfind(kMark);
  if (at == std::string_view::npos) return std::nullopt;
  std::uint32_t time = 0;
  // 0 is X's CurrentTime: no time at all.
  if (!parse_integer(startup_id.substr(at + kMark.size()), time) || time == 0) return std::nullopt;
  return time;
}

Step after_name_request(std::optional<std::uint32_t> reply) {
  if (!reply) return Step::kRunAlone;
  switch (*reply) {
    case 1:  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
    case 4:  // DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER
      return Step::kRun;
    case 3:  // DBUS_REQUEST_NAME_REPLY_EXISTS
      return Step::kAsk;
    default:  // IN_QUEUE, which DO_NOT_QUEUE rules out, or what no bus answers
      return Step::kRunAlone;
  }
}

Step after_asking(std::optional<std::string_view> error) {
  if (!error) return Step::kEnd;
  if (*error == kEndingError) return Step::kWaitForEnd;
  // The owner ended between the request and the call, or while the call waited for it.
  if (*error == "org.freedesktop.DBus.Error.ServiceUnknown" ||
      *error == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
      *error == "org.freedesktop.DBus.Error.NoReply")
    return Step::kClaimAgain;
  // Something that is not a copy of this program holds the name, or the copy did not answer
  // in time: a window of this start's own rather than none at all.
  return Step::kRunAlone;
}

}  // namespace kivo::desktop
