// The publisher's version document and its application entry.
#pragma once

#include <string>
#include <string_view>

#include "app/app.h"
#include "base/json.h"
#include "base/result.h"

namespace kivo::provision {

// The publisher's server address (HTTPS scheme and host), without a trailing "/".
std::string publisher_base(const App& app);

// The whole document from "/corvel/version.json", or "버전 정보 요청 실패: {}",
// "버전 정보 응답 오류: {}" or "버전 정보 파싱 실패: {}".
Result<Json> fetch_version_info(const App& app);

// The document read from the body of its answer, or "버전 정보 파싱 실패: {}".
Result<Json> read_version_document(std::string_view body);

// A copy of the document's member `app`, or null.
Json manifest_app_entry(const Json& document);

// A member of the object when it is a JSON string, else `fallback`.
std::string entry_text(const Json& entry, std::string_view key, std::string_view fallback = "");

}  // namespace kivo::provision
