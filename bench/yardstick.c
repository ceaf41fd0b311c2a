/* The yardstick of the desktop benchmarks: the least a GTK 3 + WebKitGTK 4.1 program needs to
   show a page in a window of the application's size, with nothing of the application around it.
   Built with the benchmarks, never installed.

     kivo-yardstick [--trace=FILE] [--page=FILE | --dir=FOLDER]

   By default it shows a static page with the application's fonts, a few Korean and emoji
   texts, which posts one script message on load. --page shows an HTML file instead; --dir
   serves a built page folder from app://localhost/ as the application serves its own page, so
   that a page can be timed without the application. Trace lines are
   "<CLOCK_MONOTONIC nanoseconds> <text of a script message | @load-finished>", the format of
   the application's command trace. SIGUSR1 hides the window and SIGUSR2 shows it again, as the
   tray does; SIGTERM ends the program. */
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static int trace_fd = -1;
static const char* served_dir;
static GtkWidget* window;

static const char kPage[] =
    "<!DOCTYPE html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>yardstick</title>"
    "<style>:root{color-scheme:dark;font-size:15px;font-family:'Pretendard Variable',Pretendard,"
    "'Noto Sans KR','Noto Sans CJK KR',sans-serif}body{margin:0;padding:28px 22px;"
    "background:#0a0612;color:#f5f5f7}code{font-family:'JetBrains Mono','DejaVu Sans Mono',"
    "monospace}</style></head><body><h1>Kivo 유튜브 다운로더</h1>"
    "<p>동영상 주소 · 🎬 MP4 영상 ✂️ Premiere 편집용 🎵 MP3 음원 "
    "🌐 WebM 🎞 GIF 움짤 ✨ 쇼츠 자동</p>"
    "<p>링크를 복사하거나 끌어다 놓으세요 <code>https://www.youtube.com/watch?v=0</code></p>"
    "<script>addEventListener('load',()=>window.webkit.messageHandlers.kivo.postMessage('ready'))"
    "</script></body></html>";

static void trace(const char* what) {
  if (trace_fd < 0) return;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[512];
  int n = snprintf(line, sizeof line, "%lld %s\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec,
                   what);
  if (n > 0 && write(trace_fd, line, (size_t)n) < 0) perror("kivo-yardstick: trace");
}

static void on_message(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                       gpointer data) {
  (void)content;
  (void)data;
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  /* One line per message: a newline in it would split the trace entry. */
  for (char* c = text; c && *c; ++c)
    if (*c == '\n') *c = ' ';
  trace(text ? text : "");
  g_free(text);
}

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED) trace("@load-finished");
}

static const char* type_of(const char* path) {
  static const char* const kTypes[][2] = {{".html", "text/html"}, {".js", "text/javascript"},
                                          {".css", "text/css"},   {".svg", "image/svg+xml"},
                                          {".png", "image/png"},  {".woff2", "font/woff2"}};
  const char* dot = strrchr(path, '.');
  for (size_t i = 0; dot && i < G_N_ELEMENTS(kTypes); ++i)
    if (!strcmp(dot, kTypes[i][0])) return kTypes[i][1];
  return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || !strcmp(path, "") || !strcmp(path, "/")) path = "/index.html";
  gchar* body = NULL;
  gsize size = 0;
  GError* error = NULL;
  gchar* file = g_build_filename(served_dir, path, NULL);
  if (strstr(path, "..")) {
    error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, path);
  } else if (g_file_get_contents(file, &body, &size, &error)) {
    GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)size, g_free);
    webkit_uri_scheme_request_finish(request, stream, (gint64)size, type_of(file));
    g_object_unref(stream);
  }
  if (error) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
  g_free(file);
}

static gboolean on_hide(gpointer data) {
  (void)data;
  gtk_widget_hide(window);
  return G_SOURCE_CONTINUE;
}

static gboolean on_show(gpointer data) {
  (void)data;
  gtk_widget_show(window);
  return G_SOURCE_CONTINUE;
}

static gboolean on_term(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)widget;
  (void)event;
  return !on_term(data);
}

int main(int argc, char** argv) {
  const char* page_file = NULL;
  for (int i = 1; i < argc; ++i) {
    if (!strncmp(argv[i], "--trace=", 8)) {
      trace_fd = open(argv[i] + 8, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (trace_fd < 0) {
        perror(argv[i] + 8);
        return 2;
      }
    } else if (!strncmp(argv[i], "--page=", 7)) {
      page_file = argv[i] + 7;
    } else if (!strncmp(argv[i], "--dir=", 6)) {
      served_dir = argv[i] + 6;
    } else {
      fprintf(stderr, "usage: kivo-yardstick [--trace=FILE] [--page=FILE | --dir=FOLDER]\n");
      return 2;
    }
  }
  gchar* html = NULL;
  if (page_file && !g_file_get_contents(page_file, &html, NULL, NULL)) {
    fprintf(stderr, "kivo-yardstick: cannot read %s\n", page_file);
    return 2;
  }
  if (!gtk_init_check(NULL, NULL)) {
    fprintf(stderr, "kivo-yardstick: cannot open the display\n");
    return 1;
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::kivo", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "kivo");
  WebKitWebView* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  g_object_unref(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "kivo-yardstick");
  gtk_window_set_default_size(GTK_WINDOW(window), 760, 920);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);
  g_unix_signal_add(SIGUSR1, on_hide, NULL);
  g_unix_signal_add(SIGUSR2, on_show, NULL);
  g_unix_signal_add(SIGTERM, on_term, NULL);

  if (served_dir) {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    webkit_web_view_load_uri(view, "app://localhost/index.html");
  } else {
    webkit_web_view_load_html(view, html ? html : kPage, "about:blank");
  }
  g_free(html);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
