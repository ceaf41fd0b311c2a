#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>

#include "desktop/background.h"
#include "desktop/navigation.h"
#include "desktop/scheme.h"
#include "desktop/webview.h"
#include "platform/open.h"

namespace kivo::desktop {
namespace {

void serve_app_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const shell::AssetSet*>(data);
  AppResponse answer = answer_app_request(*assets, webkit_uri_scheme_request_get_uri(request));
  // Size is read before the body is moved out. The heap string then lives until the GBytes drops
  // its last reference, which the stream and the response keep after this function returns.
  gsize size = answer.body.size();
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  // Any status other than 200 carries the reason "Not Found".
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                        answer.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  // Also as a header, so that the page's own requests see the type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request keeps what it needs from the response, so this reference can go.
  g_object_unref(response);
}

// A navigation with no request or no URI gets an empty uri, which decide_navigation then judges
// like any other address.
NavigationRequest describe(WebKitNavigationAction* action, NavigationKind kind) {
  NavigationRequest r;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  r.uri = uri ? uri : "";
  r.kind = kind;
  r.link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  r.mouse_button = webkit_navigation_action_get_mouse_button(action);
  guint mods = webkit_navigation_action_get_modifiers(action);
  r.ctrl = mods & GDK_CONTROL_MASK;
  r.shift = mods & GDK_SHIFT_MASK;
  r.alt = mods & GDK_MOD1_MASK;
  // Either modifier bit counts as the Super key.
  r.super_key = mods & (GDK_SUPER_MASK | GDK_MOD4_MASK);
  return r;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Response decisions arrive after navigation was allowed. Ignoring a type the view cannot
  // display stops it from turning into a download.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The page never downloads anything itself.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    // TRUE in every branch tells WebKit the decision is made, so its default handling never runs.
    return TRUE;
  }
  auto kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow
                                                                    : NavigationKind::Navigation;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  NavigationRequest request = describe(action, kind);
  switch (decide_navigation(request)) {
    case NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::OpenExternally: {
      // Ignores the navigation first, then hands the address to the desktop's default handler; a
      // failure to open is dropped without telling the page.
      std::string uri(request.uri);
      webkit_policy_decision_ignore(decision);
      (void)platform::open_with_default_handler(uri);
      break;
    }
    case NavigationVerdict::Drop:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

// Returning null refuses every new view. New-window actions were already judged in decide-policy,
// where one meant for outside opens externally.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Pairs the view with its bridge for the message handler. It is heap-allocated per view and
// deleted by the signal's destroy notify.
struct MessageTarget {
  WebKitWebView* view;
  Bridge* bridge;
};

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* target = static_cast<MessageTarget*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Non-string messages are dropped without an answer.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // The view may have left the app's page since the message was posted: the origin decides.
  const char* shown = webkit_web_view_get_uri(target->view);
  // A failed string conversion reaches the bridge as "". A view with no URI counts as not on the
  // app origin.
  target->bridge->on_message(text ? text : "", shown && is_app_origin(shown));
  g_free(text);
}

}  // namespace

// For page "index.html": kAppOrigin, a slash, then the page.
std::string page_address(std::string_view page) {
  std::string address(kAppOrigin);
  address += '/';
  address += page;
  return address;
}

WebKitWebContext* new_web_context(const WebViewOptions& options) {
  WebKitWebsiteDataManager* data = nullptr;
  // With a data folder, local storage goes under DIR/data and the cache under DIR/cache; without
  // one, everything lives in memory and ends with the process.
  if (options.data_dir) {
    std::string base = (*options.data_dir / "data").string();
    std::string cache = (*options.data_dir / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  // The context takes its own reference to the manager, so ours is dropped right after.
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The document-viewer model keeps the least cached for a single local page.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(context, kAppScheme.data(), serve_app_request,
                                         const_cast<shell::AssetSet*>(options.assets), nullptr);
  // Module scripts need a secure, CORS-enabled origin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme.data());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme.data());
  if (options.automation) webkit_web_context_set_automation_allowed(context, TRUE);
  return context;
}

WebKitWebView* new_web_view(WebKitWebContext* context, Bridge* bridge, bool automation) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // One local page that plays no media and draws no canvas: no pages kept for going back, and
  // none of the engines it never asks for (media, WebGL, Web Audio, WebSQL). No GL compositing
  // either: the page's few layers paint as fast without it, and it spares the GL drivers and
  // buffers (the page's motion is made to be painted by the CPU).
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-page-cache", FALSE, "enable-media",
      FALSE, "enable-mediasource", FALSE, "enable-media-stream", FALSE, "enable-media-capabilities",
      FALSE, "enable-webaudio", FALSE, "enable-webgl", FALSE, "enable-html5-database", FALSE,
      "enable-2d-canvas-acceleration", FALSE, "enable-site-specific-quirks", FALSE,
      "enable-fullscreen", FALSE, "hardware-acceleration-policy",
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation, nullptr));
  // The view holds its own references to the settings and the content manager.
  g_object_unref(settings);
  g_object_unref(content);
  // Shown until the page paints its own.
  const Rgb& c = kPageBackground;
  // Scales 0–255 channels to GDK's 0.0–1.0, e.g. a red of 51 becomes 0.2; fully opaque.
  const GdkRGBA background{c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);

  // Freed when the content manager's handler is disconnected or the manager is finalized, not with
  // the view itself.
  auto* target = new MessageTarget{view, bridge};
  g_signal_connect_data(
      content, "script-message-received::kivo", G_CALLBACK(on_script_message), target,
      [](gpointer p, GClosure*) { delete static_cast<MessageTarget*>(p); }, GConnectFlags(0));
  // Registering the name is what exposes the "kivo" handler to the page's scripts; the signal
  // above only listens for it.
  webkit_user_content_manager_register_script_message_handler(content, "kivo");
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  return view;
}

// An empty list still makes one call, whose loop stops at once because "0" is not in the batch.
void send_to_page(WebKitWebView* view, const std::vector<std::string>& texts) {
  // One call per batch; the batch is a dictionary keyed "0", "1", …, which JavaScript iterates
  // in ascending order (arrays are not accepted as arguments).
  GVariantBuilder batch;
  g_variant_builder_init(&batch, G_VARIANT_TYPE_VARDICT);
  // Keys are the decimal indices "0", "1", …; the script's loop stops at the first missing key, so
  // the keys must stay contiguous.
  for (size_t i = 0; i < texts.size(); ++i)
    g_variant_builder_add(&batch, "{sv}", std::to_string(i).c_str(),
                          g_variant_new_string(texts[i].c_str()));
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "batch", g_variant_builder_end(&batch));
  // Arguments travel as values: nothing is spliced into the script.
  static constexpr char kBody[] =
      "const bridge = window.__kivoBridge;"
      "if (!bridge) return;"
      "for (let i = 0; i in batch; ++i) {"
      "  try { bridge.receive(batch[i]); } catch (e) { console.error(e); }"
      "}";
  // Fire-and-forget: no callback, so script errors and a page without __kivoBridge go unreported
  // here, and -1 means the body is read up to its NUL.
  webkit_web_view_call_async_javascript_function(view, kBody, -1, g_variant_builder_end(&args),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace kivo::desktop
