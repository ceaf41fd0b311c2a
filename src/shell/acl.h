// What the page may call besides the program's own commands: the resolved permission set.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kivo::shell {

struct AclCall {
  std::string_view command;  // as called: "plugin:dialog|open", or a program command's name
  std::string_view window;   // the calling window's label
  bool local_origin;         // the calling page is the application's own embedded page
};

// True when the call may run. Program commands pass from the local origin only; facility
// commands need a grant naming them for the window and origin.
bool acl_allows(const AclCall& call);

// "Command {} not allowed by ACL".
std::string acl_refusal_text(std::string_view command);

// Every granted facility command ("plugin:" + facility + "|" + command).
std::span<const std::string_view> granted_commands();

// The opener's scope: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_scope_allows(std::string_view url);

// A glob where "*" stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace kivo::shell
