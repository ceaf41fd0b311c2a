/*
 * Runs the page's facility commands from a fixed table of command names and runner functions.
 * run_facility looks up the full name and returns false only for an unknown name. Each runner
 * answers through the reply itself and returns true, and argument errors are answered the same
 * way. Runners that answer later move the reply out of the caller's reference into a heap object
 * or a thread that outlives the call: the clipboard callback, the file dialog's response and the
 * notification thread.
 */
#include <fmt/format.h>
#include <libnotify/notify.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/identity.h"
#include "base/args.h"
#include "desktop/facilities.h"
#include "platform/open.h"
#include "platform/paths.h"
#include "shell/acl.h"

namespace kivo::desktop {
namespace {

using Runner = bool (*)(GtkWindow*, std::string_view, const Json&, shell::ReplyFn&);

// Lets a runner reply and return true in a single return statement.
bool answer(shell::ReplyFn& reply, CommandResult result) {
  reply(std::move(result));
  return true;
}

// The facility command's own name ("open" of "plugin:dialog|open"), as the argument texts name it.
std::string_view short_name(std::string_view command) {
  // "plugin:dialog|open" gives "open". A name without a bar is returned whole.
  auto bar = command.find('|');
  return bar == std::string_view::npos ? command : command.substr(bar + 1);
}

// --- event ---------------------------------------------------------------------------------

std::atomic<long long> g_next_listener{1};

// Ids start at 1 and come from an atomic counter, so concurrent listens never share one. No record
// of the event or the listener is kept here.
bool event_listen(GtkWindow*, std::string_view command, const Json& args, shell::ReplyFn& reply) {
  auto event = string_arg(args, short_name(command), "event");
  if (!event) return answer(reply, std::move(event).take_error());
  if (!valid_event_name(*event))
    return answer(reply,
                  error(invalid_arg_text(short_name(command), "event",
                                         "Event name must include only alphanumeric characters, "
                                         "`-`, `/`, `:` and `_`.")));
  // Events go to every page listener; the page keeps its handlers by this id.
  reply(OrderedJson(g_next_listener.fetch_add(1)));
  return true;
}

// Only checks that the event argument is a string, then replies null; nothing is stored here, so
// there is nothing to undo.
bool event_unlisten(GtkWindow*, std::string_view command, const Json& args, shell::ReplyFn& reply) {
  auto event = string_arg(args, short_name(command), "event");
  if (!event) return answer(reply, std::move(event).take_error());
  reply(OrderedJson(nullptr));
  return true;
}

// --- path ----------------------------------------------------------------------------------

bool path_resolve_directory(GtkWindow*, std::string_view command, const Json& args,
                            shell::ReplyFn& reply) {
  auto directory = string_arg(args, short_name(command), "directory");
  if (!directory) return answer(reply, std::move(directory).take_error());
  // "Download" is the only base directory answered. Any other name is answered with an error.
  if (*directory != "Download")
    return answer(reply, error(fmt::format("unsupported base directory {}", *directory)));
  auto dir = platform::download_dir();
  if (!dir) return answer(reply, std::move(dir).take_error());
  reply(OrderedJson(lossy_utf8(dir->string())));
  return true;
}

// --- clipboard -----------------------------------------------------------------------------

bool clipboard_read_text(GtkWindow*, std::string_view, const Json&, shell::ReplyFn& reply) {
  // The reply is moved into a heap object that the clipboard callback takes over with unique_ptr,
  // so it is freed after its one answer. Null text is answered with an error.
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_text(
      clipboard,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<shell::ReplyFn> reply(static_cast<shell::ReplyFn*>(data));
        if (text)
          (*reply)(OrderedJson(lossy_utf8(text)));
        else
          (*reply)(error("The clipboard is empty or holds no text."));
      },
      new shell::ReplyFn(std::move(reply)));
  return true;
}

// --- dialog --------------------------------------------------------------------------------

struct DialogJob {
  // The chooser from gtk_file_chooser_native_new. The response handler drops this reference.
  GtkFileChooserNative* dialog;
  bool multiple;
  shell::ReplyFn reply;
};

// Takes ownership of the job, so it is freed on return. Any response other than accept, cancel for
// example, is answered with null.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
  OrderedJson answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    OrderedJson paths = OrderedJson::array();
    for (GSList* f = files; f; f = f->next) {
      paths.push_back(lossy_utf8(static_cast<const char*>(f->data)));
      g_free(f->data);
    }
    g_slist_free(files);
    // With multiple, the answer is the array, which may be empty. Otherwise it is the first path,
    // or null when no path came.
    if (job->multiple)
      answer = std::move(paths);
    else if (!paths.empty())
      answer = paths.front();
  }
  job->reply(std::move(answer));
  g_object_unref(job->dialog);
}

bool dialog_open(GtkWindow* parent, std::string_view command, const Json& args,
                 shell::ReplyFn& reply) {
  auto name = short_name(command);
  const Json* options_ptr = optional_arg(args, "options");
  // Absent options count as an empty object. Options that are present but not an object are a type
  // error.
  const Json& options = options_ptr ? *options_ptr : Json::object();
  if (!options.is_object())
    return answer(
        reply, error(invalid_arg_type_text(name, "options", options, "struct OpenDialogOptions")));
  auto directory = optional_bool_arg(options, name, "directory");
  auto multiple = optional_bool_arg(options, name, "multiple");
  auto start = optional_string_arg(options, name, "defaultPath");
  auto title = optional_string_arg(options, name, "title");
  // The bool arguments' errors are answered before the string arguments'. The first failure in
  // that order is the one reported.
  for (const auto* failed : {&directory, &multiple})
    if (!*failed) return answer(reply, error(failed->error()));
  for (const auto* failed : {&start, &title})
    if (!*failed) return answer(reply, error(failed->error()));

  GtkFileChooserAction action =
      *directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  // Untitled, the chooser would be named for the executable.
  const std::string shown_title = title->empty() ? std::string(identity::kProductName) : *title;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(shown_title.c_str(), parent, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), *multiple);
  // An existing folder becomes the folder the chooser opens in. Any other path is set as the
  // preselected file.
  if (!start->empty()) {
    if (g_file_test(start->c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());
    else
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), start->c_str());
  }
  // The job owns the reply and the dialog until on_dialog_response runs. Showing the dialog
  // returns at once, and the reply comes with the response.
  auto* job = new DialogJob{dialog, *multiple, std::move(reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), job);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return true;
}

// --- notification --------------------------------------------------------------------------

bool notification_granted(GtkWindow*, std::string_view, const Json&, shell::ReplyFn& reply) {
  // The desktop asks no permission for notifications.
  reply(OrderedJson(true));
  return true;
}

// Always answered as granted; no prompt is shown.
bool notification_request(GtkWindow*, std::string_view, const Json&, shell::ReplyFn& reply) {
  reply(OrderedJson("granted"));
  return true;
}

// Serialises libnotify's one-time init and the shows across the threads that notify starts.
std::mutex g_notify_mutex;

bool notification_notify(GtkWindow*, std::string_view command, const Json& args,
                         shell::ReplyFn& reply) {
  auto name = short_name(command);
  const Json* options = optional_arg(args, "options");
  // options must be present. The title and the body inside it are read as optional strings.
  if (!options) return answer(reply, error(missing_arg_text(name, "options")));
  auto title = optional_string_arg(*options, name, "title");
  auto body = optional_string_arg(*options, name, "body");
  if (!title) return answer(reply, std::move(title).take_error());
  if (!body) return answer(reply, std::move(body).take_error());
  // Showing talks to the notification server synchronously: keep it off the main loop.
  std::thread([title = *title, body = *body, reply = std::move(reply)] {
    std::lock_guard lock(g_notify_mutex);
    if (!notify_is_initted()) notify_init(std::string(identity::kProductName).c_str());
    NotifyNotification* n =
        notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(),
                                std::string(identity::kIconName).c_str());
    GError* err = nullptr;
    // The reply is called on this thread, not on the main loop, for success and for failure alike.
    if (notify_notification_show(n, &err)) {
      reply(OrderedJson(nullptr));
    } else {
      reply(error(err ? lossy_utf8(err->message) : "notification failed"));
      g_clear_error(&err);
    }
    g_object_unref(n);
  }).detach();
  return true;
}

// --- opener --------------------------------------------------------------------------------

bool opener_open_url(GtkWindow*, std::string_view command, const Json& args,
                     shell::ReplyFn& reply) {
  auto url = string_arg(args, short_name(command), "url");
  if (!url) return answer(reply, std::move(url).take_error());
  // The scope check comes before anything is started.
  if (!shell::opener_scope_allows(*url))
    return answer(reply, error(fmt::format("Not allowed to open url {}", *url)));
  auto started = platform::open_with_default_handler(*url);
  if (!started) return answer(reply, std::move(started).take_error());
  reply(OrderedJson(nullptr));
  return true;
}

const std::map<std::string_view, Runner>& runners() {
  // The table is built once, on the first call. Its keys are literals, so the views stay valid.
  // The map keeps them sorted, and facility_commands lists them in that order.
  static const std::map<std::string_view, Runner> table{
      {"plugin:event|listen", event_listen},
      {"plugin:event|unlisten", event_unlisten},
      {"plugin:path|resolve_directory", path_resolve_directory},
      {"plugin:clipboard-manager|read_text", clipboard_read_text},
      {"plugin:dialog|open", dialog_open},
      {"plugin:notification|is_permission_granted", notification_granted},
      {"plugin:notification|request_permission", notification_request},
      {"plugin:notification|notify", notification_notify},
      {"plugin:opener|open_url", opener_open_url},
  };
  return table;
}

}  // namespace

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // A plain byte comparison: any byte outside these ranges is refused, every non-ASCII byte
    // included.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string_view> facility_commands() {
  std::vector<std::string_view> names;
  for (const auto& [name, runner] : runners()) names.push_back(name);
  return names;
}

bool run_facility(GtkWindow* parent, std::string_view command, const Json& args,
                  shell::ReplyFn reply) {
  auto it = runners().find(command);
  if (it == runners().end()) return false;
  // reply is passed by reference so that a runner can move it into work that answers later.
  return it->second(parent, command, args, reply);
}

}  // namespace kivo::desktop
