// The rules of the application update, apart from the commands that run them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "base/semver.h"

namespace kivo::provision {

// The published version as the page shows it: trimmed of Unicode white space, then without
// every leading lower-case "v".
std::string published_version_text(std::string_view version);

// "버전 형식 오류({}): {}" when the text is no semantic version (the text cut to
// bounds::kServerTextChars characters).
Result<Version> parse_published_version(const std::string& text);

// The application entry of the version document and its version.
struct PublishedRelease {
  Json entry;
  std::string version_text;  // as the page shows it
  Version version;
};

// The published release of a version document, or "버전 형식 오류({}): {}".
Result<PublishedRelease> read_published_release(const Json& document);

// check_app_update's answer for a published release and the running version.
OrderedJson app_update_info(const PublishedRelease& release, const Version& running);

// Only installers on the publisher's own server, with the platform's installer ending in any
// letter case, and nothing (no query, no fragment) after it.
bool installer_address_allowed(std::string_view address, std::string_view publisher_base);

bool is_hex_digits(std::string_view text);

// The published digest trimmed and lower-cased, when it is 64 hexadecimal digits.
std::optional<std::string> published_digest(std::string_view sha256);

// Keeps only ASCII letters, digits, "-", "." and "_".
std::string sanitize_installer_file_name(std::string_view name);

// The sanitised last segment of the address.
std::string installer_file_name(std::string_view address);

}  // namespace kivo::provision
