/*
 * Tests the shell's access-control rules. The granted command list is checked for its total size,
 * its uniqueness, its "plugin:facility|command" shape and its count per facility. acl_allows is
 * checked against the command, the calling window and whether the origin is local. The tests also
 * cover the refusal text, which URLs the opener accepts, and how glob patterns with '*' match.
 */
#include "shell/acl.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace kivo::shell {
namespace {

// The per-facility counts below add up to 115 (8+1+3+4+5+22+16+3+8+1+12+4+28), so the totals and
// the map must change together.
TEST(Acl, GrantHas115DistinctFacilityCommandsInTheirFacilities) {
  auto granted = granted_commands();
  // A set drops repeats, so equal sizes for the list and the set mean no command appears twice.
  std::set<std::string_view> distinct(granted.begin(), granted.end());
  EXPECT_EQ(granted.size(), 115u);
  EXPECT_EQ(distinct.size(), 115u);

  std::map<std::string, int> per_facility;
  for (std::string_view c : granted) {
    // ASSERT stops at the first malformed entry, so the substr below never runs with a missing
    // bar.
    ASSERT_EQ(c.substr(0, 7), "plugin:") << c;
    auto bar = c.find('|');
    ASSERT_NE(bar, std::string_view::npos) << c;
    // The facility lies between the 7-character prefix and the bar, e.g. "plugin:dialog|open" has
    // its bar at index 13, which gives substr(7, 6) = "dialog".
    ++per_facility[std::string(c.substr(7, bar - 7))];
  }
  const std::map<std::string, int> expected{
      {"app", 8},   {"clipboard-manager", 1}, {"dialog", 3}, {"event", 4}, {"image", 5},
      {"menu", 22}, {"notification", 16},     {"opener", 3}, {"path", 8},  {"resources", 1},
      {"tray", 12}, {"webview", 4},           {"window", 28}};
  EXPECT_EQ(per_facility, expected);
}

// Plugin calls must match a granted name exactly and come from the "main" window on a local
// origin; non-plugin names pass whenever the origin is local, even unknown ones.
TEST(Acl, AllowedAndRefusedCalls) {
  struct Case {
    const char* command;
    const char* window;
    bool local;
    bool allowed;
  };
  const Case cases[] = {
      // What the page and the facilities' own scripts call.
      {"plugin:clipboard-manager|read_text", "main", true, true},
      {"plugin:dialog|open", "main", true, true},
      {"plugin:event|listen", "main", true, true},
      {"plugin:event|unlisten", "main", true, true},
      {"plugin:notification|is_permission_granted", "main", true, true},
      {"plugin:notification|request_permission", "main", true, true},
      {"plugin:notification|notify", "main", true, true},
      {"plugin:path|resolve_directory", "main", true, true},
      {"plugin:opener|open_url", "main", true, true},
      {"plugin:window|title", "main", true, true},
      // Window actions and clipboard writing belong to the back end.
      {"plugin:window|close", "main", true, false},
      {"plugin:window|hide", "main", true, false},
      {"plugin:window|set_size", "main", true, false},
      {"plugin:clipboard-manager|write_text", "main", true, false},
      {"plugin:shell|execute", "main", true, false},
      // Names compare exactly.
      {"plugin:dialog|open ", "main", true, false},
      {"plugin:Dialog|open", "main", true, false},
      {"plugin:dialog|", "main", true, false},
      {"plugin:", "main", true, false},
      // Another window or another origin.
      {"plugin:dialog|open", "other", true, false},
      {"plugin:dialog|open", "main", false, false},
      {"plugin:path|resolve_directory", "main", false, false},
      // Program commands: from the app's own page only (unknown names are the dispatcher's).
      {"check_binaries_ready", "main", true, true},
      {"download_video", "main", true, true},
      {"no_such_command", "main", true, true},
      {"check_binaries_ready", "main", false, false},
      {"open_url", "main", false, false},
  };
  // The failure message names the command, the window and the origin, so a failing case can be
  // found in the table.
  for (const Case& c : cases)
    EXPECT_EQ(acl_allows({c.command, c.window, c.local}), c.allowed)
        << c.command << " from " << c.window << (c.local ? " (local)" : " (remote)");
  // Ties acl_allows to the grant list: every granted command passes from a local main window and
  // fails from a remote one.
  for (std::string_view c : granted_commands()) {
    EXPECT_TRUE(acl_allows({c, "main", true})) << c;
    EXPECT_FALSE(acl_allows({c, "main", false})) << c;
  }
}

// The command is echoed exactly as called, with no normalising of its text.
TEST(Acl, RefusalNamesTheCommandAsCalled) {
  EXPECT_EQ(acl_refusal_text("plugin:window|close"),
            "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(acl_refusal_text("plugin:clipboard-manager|write_text"),
            "Command plugin:clipboard-manager|write_text not allowed by ACL");
}

TEST(Acl, OpenerScope) {
  for (const char* url : {"mailto:someone@example.com", "tel:+821012345678", "http://example.com",
                          "https://example.com/path?q=1#f", "http://", "https://a b"})
    EXPECT_TRUE(opener_scope_allows(url)) << url;
  for (const char* url : {"file:///etc/passwd", "ftp://example.com", "HTTPS://example.com",
                          " https://example.com", "javascript:alert(1)", "", "https:/x",
                          "httpx://x", "app://localhost/index.html", "mailto", "data:text/html,x"})
    EXPECT_FALSE(opener_scope_allows(url)) << url;
}

// '*' matches any run of characters, including an empty one, and repeated stars act as one; every
// other character must match exactly, so an empty pattern matches only empty text.
TEST(Acl, GlobStarMatchesAnyRun) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"*", "", true},          {"*", "anything", true}, {"main", "main", true},
      {"main", "main2", false}, {"main", "mai", false},  {"a*c", "abbbc", true},
      {"a*c", "ac", true},      {"a*c", "acb", false},   {"*b*", "abc", true},
      {"a**b", "ab", true},     {"", "", true},          {"", "x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace kivo::shell
