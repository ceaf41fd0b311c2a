// Test tool: the names the page may call, from the back end's own tables, one a line:
//   command NAME   a row of the command table (shell/dispatch)
//   grant NAME     a facility command the page's permissions grant (shell/acl)
//   runner NAME    a facility command the desktop runs (desktop/facilities)
// A test holds the page's calls against them; reading the tables themselves, not their source
// text, it cannot be misled by how a table is written.
#include <cstdio>
#include <string_view>

#include "desktop/facilities.h"
#include "shell/acl.h"
#include "shell/dispatch.h"

namespace {

void print(const char* kind, std::string_view name) {
  std::printf("%s %.*s\n", kind, static_cast<int>(name.size()), name.data());
}

}  // namespace

int main() {
  for (const auto& entry : kivo::shell::command_table()) print("command", entry.name);
  for (std::string_view name : kivo::shell::granted_commands()) print("grant", name);
  for (std::string_view name : kivo::desktop::facility_commands()) print("runner", name);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
