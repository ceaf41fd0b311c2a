/*
 * Fetches and parses the publisher's version document and reads its members leniently.
 * fetch_version_info builds the URL from publisher_base, refuses error statuses and parses the
 * body with read_version_document. manifest_app_entry and entry_text then return null or a
 * fallback instead of failing.
 */
#include "provision/version_document.h"

#include <chrono>

#include "base/json_syntax.h"
#include "provision/bounds.h"
#include "provision/http.h"

namespace kivo::provision {

std::string publisher_base(const App& app) {
  std::string base = app.endpoint("publisher");
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Result<Json> fetch_version_info(const App& app) {
  auto client = http::Client::create(app, std::chrono::seconds(10));
  if (!client) return std::move(client).take_error();
  http::Fetched f =
      client->get(publisher_base(app) + "/corvel/version.json",
                  {.max_body = bounds::kVersionDocument, .refuse_error_status = true});
  // A body that did not arrive whole cannot be read as JSON either.
  if (f.failure)
    return http::failure_error(
        *f.failure, {"버전 정보 요청 실패: ", "버전 정보 응답 오류: ", "버전 정보 파싱 실패: "});
  return read_version_document(f.response.body);
}

Result<Json> read_version_document(std::string_view body) {
  auto doc = parse_json_document(body);
  if (!doc) return error("버전 정보 파싱 실패: " + doc.error());
  // Any valid JSON succeeds here, including an array or a scalar. The readers below answer null or
  // the fallback for those.
  return doc;
}

Json manifest_app_entry(const Json& document) {
  if (!document.is_object()) return nullptr;
  auto it = document.find("app");
  // A present member is copied whatever its type; only a missing one gives null.
  return it == document.end() ? Json(nullptr) : *it;
}

std::string entry_text(const Json& entry, std::string_view key, std::string_view fallback) {
  if (!entry.is_object()) return std::string(fallback);
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

}  // namespace kivo::provision
