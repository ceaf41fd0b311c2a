// The publisher's announcement: quiet, so every failure but the client's own is no announcement.
#include "provision/announcement.h"

#include <chrono>

#include "provision/bounds.h"
#include "provision/commands.h"
#include "provision/http.h"
#include "provision/version_document.h"

namespace kivo::provision {

OrderedJson read_announcement(std::string_view body) {
  Json doc;
  // Anything but a JSON object, or a missing or empty text id, is no announcement: null, not an
  // error.
  if (!parse_json(body, doc) || !doc.is_object()) return OrderedJson(nullptr);
  auto id = doc.find("id");
  if (id == doc.end() || !id->is_string() || id->get<std::string>().empty())
    return OrderedJson(nullptr);

  auto text = [&](const char* key, const char* fallback = "") {
    return entry_text(doc, key, fallback);
  };
  OrderedJson a;
  a["id"] = id->get<std::string>();
  a["title"] = text("title");
  a["body"] = text("body");
  a["image_url"] = text("image_url");
  a["link_url"] = text("link_url");
  a["button_text"] = text("button_text", "자세히 보기");
  a["show_from"] = text("show_from");
  a["show_until"] = text("show_until");
  a["accent"] = text("accent");
  return a;
}

CommandResult cmd_fetch_announcement(App& app, const Json&) {
  auto client = http::Client::create(app, std::chrono::seconds(5));
  // Failing to make the client is the only error this command answers; every later failure reads
  // as no announcement.
  if (!client) return std::move(client).take_error();
  http::Fetched f = client->get(publisher_base(app) + "/corvel/announcement.json",
                                {.max_body = bounds::kAnnouncement});
  // A transport failure or a non-success status answers null, so the page shows nothing instead of
  // an error.
  if (f.failure || !f.response.is_success_status()) return OrderedJson(nullptr);
  return read_announcement(f.response.body);
}

}  // namespace kivo::provision
