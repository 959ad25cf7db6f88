/*
 * Hosts the app page in a GTK window with a WebKit view and connects it to the backend. run starts
 * GTK and builds a web context that serves the embedded files on the app scheme. It injects a
 * bridge script carrying a per-window key and sends each checked page message either to the
 * command handler or to the shell's own facilities. Answers and backend events reach the page
 * through idle callbacks on the GTK main loop, so both keep the order they were posted in. One
 * State is shared through shared_ptr by the window object, a handle that signal handlers use and
 * every queued event. run blocks in gtk_main until the window is destroyed.
 */
#include "shell/window/window.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "host/files.hpp"
#include "shell/bridge_message.hpp"
#include "shell/invocation_log.hpp"
#include "shell/origin.hpp"
#include "shell/window/icon.hpp"
#include "shell/window/opener.hpp"
#include "shell/window/secrets.hpp"
#ifdef STUDIO_WINDOW_AUTOMATION
#include "shell/window/test_doors.hpp"
#endif

namespace studio::shell {

using nlohmann::json;

struct WebViewWindow::State {
  AppContext context;
  CommandHandler commands;
  // Made once per window. It is baked into the injected script and checked on every incoming
  // message, so only code that script shared it with can call.
  std::string key = make_bridge_key();
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Atomic because post_event reads it from backend threads while the UI thread sets it.
  std::atomic<bool> running{false};
  bool automation = false;
  bool opener = true;
  // -1 means no readiness to report. write_ready takes the descriptor and resets this field, so
  // "ready" is written at most once.
  int ready_fd = -1;
  // Automation runs: the commands the page invoked, in order, secrets masked (UI thread only).
  nlohmann::json invocations = nlohmann::json::array();
};

namespace {

using State = WebViewWindow::State;

// Quotes text as a JSON string, for example hi becomes "hi" with the quote marks. Invalid UTF-8 is
// replaced rather than thrown as an error, so an error text can always be sent back.
std::string json_text(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// ---- answers to the page ------------------------------------------------------------------

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string envelope;
};

// Runs on the UI thread. It returns the envelope to the page as a string, then releases the reply
// and context references that ReplyOnce took.
gboolean deliver_reply(gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  JSCValue* value = jsc_value_new_string(pending->context, pending->envelope.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  return G_SOURCE_REMOVE;
}

// Holds one page call until it is answered. Answers go through the UI thread's queue, in the same
// queue as events, so the page sees them in the order the backend produced them.
class ReplyOnce {
 public:
  // The references taken here pass to the single PendingReply that post creates, and deliver_reply
  // releases them. Because done_ allows exactly one post, they are released exactly once.
  ReplyOnce(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  // Runs when the last Settle copy is dropped. If nothing settled the call, the page still gets a
  // failure instead of waiting forever.
  ~ReplyOnce() {
    if (!done_.exchange(true))
      post(false, json_text("the command ended without an answer"));
  }
  void settle(bool ok, std::string value_json) {
    // The exchange makes settle thread-safe and single-use. Any later settle, or the destructor's
    // fallback, does nothing.
    if (done_.exchange(true))
      return;
    post(ok, value_json);
  }

 private:
  void post(bool ok, std::string_view value_json) {
    // g_idle_add_full may be called from any thread, so handlers may settle from worker threads.
    g_idle_add_full(G_PRIORITY_DEFAULT, deliver_reply,
                    new PendingReply{reply_, context_, answer_envelope(ok, value_json)}, nullptr);
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> done_{false};
};

Settle make_settle(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto once = std::make_shared<ReplyOnce>(reply, context);
  // Every copy of the returned Settle shares one ReplyOnce. The destructor's fallback answer
  // therefore fires only after all copies are gone.
  return [once](bool ok, std::string value_json) { once->settle(ok, std::move(value_json)); };
}

// ---- events to the page ---------------------------------------------------------------

struct EventPost {
  // Holding the shared State keeps it alive until the UI thread has handled this post, even if the
  // window object is destroyed first.
  std::shared_ptr<State> state;
  std::string event;
  std::string payload;
};

gboolean deliver_event(gpointer data) {
  std::unique_ptr<EventPost> post(static_cast<EventPost*>(data));
  State& state = *post->state;
  // The view is cleared when the window is destroyed, so events still queued after that are
  // dropped.
  if (state.view == nullptr)
    return G_SOURCE_REMOVE;
  std::optional<std::string> script = event_delivery_script(state.key, post->event, post->payload);
  if (!script) {
    std::fprintf(stderr, "[window] event dropped event='%s' reason='payload is not JSON'\n",
                 post->event.c_str());
    return G_SOURCE_REMOVE;
  }
  webkit_web_view_evaluate_javascript(state.view, script->c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

// Callable from any thread: the post keeps the state alive until the UI thread has handled it.
void post_event(const std::shared_ptr<State>& state, std::string event, std::string payload_json) {
  // Events emitted before run reaches the main loop, or after it ends, are dropped rather than
  // queued.
  if (!state->running.load())
    return;
  g_idle_add_full(G_PRIORITY_DEFAULT, deliver_event,
                  new EventPost{state, std::move(event), std::move(payload_json)}, nullptr);
}

// ---- the shell's own facilities -------------------------------------------------------------

std::optional<std::string> string_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string())
    return std::nullopt;
  return it->get<std::string>();
}

// A success with no value answers JSON null. A failure answers the error as a JSON string.
void done_or_fail(const Settle& settle, const std::string& error) {
  if (error.empty()) {
    settle(true, "null");
  } else {
    settle(false, json_text(error));
  }
}

void run_facility(const std::shared_ptr<State>& state, const std::string& name, const json& args,
                  Settle settle) {
  // app.info is answered even when the opener is turned off, since it comes before that check.
  if (name == "app.info") {
    const AppIdentity& id = state->context.identity;
    settle(true,
           json{{"name", id.product_name}, {"version", id.version}, {"identifier", id.identifier}}
               .dump());
    return;
  }
  // When the opener is off, every opener.* name gets the same refusal as an unknown facility.
  if (name.starts_with("opener.") && !state->opener) {
    return settle(false, json_text("Shell facility " + name + " is not available"));
  }
  if (name == "opener.open_url") {
    auto url = string_arg(args, "url");
    if (!url)
      return settle(false, json_text("url is required"));
    // settle is copied into the callback, which keeps the page call open until the opener reports
    // back.
    return open_url(*url, [settle](std::string error) { done_or_fail(settle, error); });
  }
  if (name == "opener.reveal_item_in_dir") {
    auto path = string_arg(args, "path");
    if (!path)
      return settle(false, json_text("path is required"));
    return reveal_item_in_dir(*path, [settle](std::string error) { done_or_fail(settle, error); });
  }
  if (name.starts_with("secrets.")) {
    auto key = string_arg(args, "key");
    // An empty key is refused for every secrets.* name. An unknown secrets.* name passes this
    // check and then falls through to the "not available" answer at the end.
    if (!key || key->empty())
      return settle(false, json_text("key is required"));
    if (name == "secrets.get") {
      return secret_get(*key, [settle](std::optional<std::string> value, std::string error) {
        if (!error.empty())
          return settle(false, json_text(error));
        // A missing secret answers null, and a stored one answers its text as a JSON string.
        settle(true, value ? json_text(*value) : "null");
      });
    }
    if (name == "secrets.set") {
      auto value = string_arg(args, "value");
      if (!value)
        return settle(false, json_text("value is required"));
      return secret_set(*key, *value, [settle](std::string error) { done_or_fail(settle, error); });
    }
    if (name == "secrets.delete") {
      return secret_delete(*key, [settle](std::string error) { done_or_fail(settle, error); });
    }
  }
#ifdef STUDIO_WINDOW_AUTOMATION
  // Lets window tests raise an event from a thread other than the UI thread, as the backend's
  // workers do. Exists only in builds that allow automation, and only in an automated run.
  if (name == "test.emit" && state->automation) {
    auto event = string_arg(args, "event");
    if (!event)
      return settle(false, json_text("event is required"));
    // The payload is serialized again as JSON text. When it is absent, the event carries null.
    std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
    // The detached thread holds the State through its shared_ptr. It posts the event before
    // settling, so both go through the UI queue in that order.
    std::thread([state, event = *event, payload, settle] {
      post_event(state, event, payload);
      settle(true, "null");
    }).detach();
    return;
  }
  // The commands the page invoked so far; {clear: true} starts the list anew after reading it.
  if (name == "test.calls" && state->automation) {
    std::string calls = state->invocations.dump();
    // json::value needs a boolean "clear". Any other type throws, and on_script_message answers
    // that as a failed call.
    if (args.value("clear", false))
      state->invocations = json::array();
    return settle(true, calls);
  }
  if (name == "test.endpoints" && state->automation) {
    return done_or_fail(settle, point_service_at_stub(args));
  }
#endif
  // Names that no branch above handles, including test.* names outside automated runs, end here.
  settle(false, json_text("Shell facility " + name + " is not available"));
}

// ---- the bridge -----------------------------------------------------------------------------

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  // data is the handle that run allocates and never frees, so this reference stays valid for the
  // life of the process.
  auto& state = *static_cast<std::shared_ptr<State>*>(data);
  // settle is made first so that every path below, refusals included, answers the page.
  Settle settle = make_settle(reply, jsc_value_get_context(value));
  // Only the app's own page may call: the top document must be ours, and the call must carry the
  // key that only the script injected into that document knows.
  const gchar* page = state->view != nullptr ? webkit_web_view_get_uri(state->view) : nullptr;
  if (page == nullptr || !is_app_url(page) || !jsc_value_is_string(value)) {
    settle(false, json_text("bridge call refused: the page is not allowed to call"));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  // The key is checked here against state->key, so a message from a script without the key is
  // refused before anything runs.
  Result<BridgeMessage> message = read_bridge_message(text, state->key);
  g_free(text);
  if (!message) {
    settle(false, json_text(message.error()));
    return TRUE;
  }
  // json::parse throws on malformed args, and a command handler may throw too. Either way the page
  // gets a failure answer instead of the exception leaving the signal handler.
  try {
    if (message->kind == BridgeMessage::Kind::invoke) {
      if (state->automation) {
        // Recorded before the command runs, with secret values masked, so test.calls lists a call
        // even if it later fails.
        state->invocations.push_back(
            {{"command", message->name},
             {"args", mask_secret_values(json::parse(message->args_json))}});
      }
      state->commands(std::move(message->name), std::move(message->args_json), settle);
    } else {
      run_facility(state, message->name, json::parse(message->args_json), settle);
    }
  } catch (const std::exception& error) {
    settle(false, json_text(std::string("the call failed: ") + error.what()));
  }
  return TRUE;
}

// ---- serving the embedded files ----------------------------------------------------------

void finish_request(WebKitURISchemeRequest* request, std::string body, guint status,
                    const char* reason, std::string_view content_type, const std::string& policy) {
  // The body moves to the heap, and the GBytes free function deletes it when the last reference
  // goes. This lets WebKit keep reading the stream after this function returns.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  std::string type(content_type);
  // The response's content type gets only the media type, for example "text/html; charset=utf-8"
  // becomes "text/html". The full value goes in the Content-Type header.
  webkit_uri_scheme_response_set_content_type(response, type.substr(0, type.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_app_file(WebKitURISchemeRequest* request, gpointer data) {
  const State& state = **static_cast<std::shared_ptr<State>*>(data);
  const std::string& policy = state.context.content_security_policy;
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<std::string> key;
  // A request outside the app origin never reaches the asset table and gets a 404, just like an
  // unknown path.
  if (is_app_url(uri))
    key = resolve_asset_key(state.context.assets, webkit_uri_scheme_request_get_path(request));
  if (!key) {
    return finish_request(request, "not found", 404, "Not Found", content_type_for(".txt"), policy);
  }
  Result<std::string> body = decompress_asset(*find_asset(state.context.assets, *key));
  // A stored file that fails to decompress answers 500 with the decompressor's error text as the
  // body.
  if (!body) {
    return finish_request(request, body.error(), 500, "Internal Server Error",
                          content_type_for(".txt"), policy);
  }
  finish_request(request, std::move(*body), 200, "OK", content_type_for(*key), policy);
}

// ---- navigation and the window ----------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Other decision types, such as responses, get WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only an ordinary navigation may proceed, and only when navigation_allowed accepts it. A
  // new-window request always falls through to be ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && navigation_allowed(uri)) {
    return FALSE;
  }
  // The window never leaves the app's origin and never opens a second window; what the user asked
  // to open goes to the system instead, through the opener's scheme filter.
  webkit_policy_decision_ignore(decision);
  // Only a user gesture with an allowed scheme reaches the system handler, so a scripted redirect
  // never starts an outside program.
  if (webkit_navigation_action_is_user_gesture(action) && opener_allows_url(uri)) {
    open_url(uri, [](std::string error) {
      if (!error.empty())
        std::fprintf(stderr, "[opener] %s\n", error.c_str());
    });
  }
  return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // The page holds no device, location or notification permission.
  webkit_permission_request_deny(request);
  return TRUE;
}

// Resolves once the interface marks its root ready (the instance list is drawn), or at once for a
// page that has no such root (the built-in fallback page).
constexpr std::string_view kPageReadyScript = R"js(
const root = () => document.getElementById('app-root');
const ready = () => !root() || root().dataset.ready === 'true';
if (!ready()) {
  await new Promise((resolve) => {
    const watch = new MutationObserver(() => {
      if (ready()) { watch.disconnect(); resolve(); }
    });
    watch.observe(document.documentElement,
                  {subtree: true, childList: true, attributes: true, attributeFilter: ['data-ready']});
  });
}
return true;
)js";

// The descriptor moves into a UniqueFd, which closes it at the end of this function. Resetting
// ready_fd stops any later load from writing again. A write failure is ignored.
void write_ready(State& state) {
  if (state.ready_fd < 0)
    return;
  host::UniqueFd ready(state.ready_fd);
  state.ready_fd = -1;
  (void)host::write_all(ready, "ready\n");
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  State& state = **static_cast<std::shared_ptr<State>*>(data);
  // Only a finished load with a readiness report still pending runs the script, so reloads after
  // "ready" cost nothing.
  if (event != WEBKIT_LOAD_FINISHED || state.ready_fd < 0)
    return;
  // The page's own scripts draw the list after the load has finished: "ready" is written when
  // the page says so, which is what a user waits for.
  webkit_web_view_call_async_javascript_function(
      view, kPageReadyScript.data(), static_cast<gssize>(kPageReadyScript.size()), nullptr, nullptr,
      nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer d) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr)
          g_object_unref(value);
        if (error != nullptr)
          g_error_free(error);
        // "ready" is written even when the script fails, so a process waiting on the descriptor is
        // not left waiting.
        write_ready(**static_cast<std::shared_ptr<State>*>(d));
      },
      data);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  std::fprintf(stderr, "[window] web process ended reason='%s'\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded memory limit");
  // After a crash or a memory kill, the start page is loaded again, and any state the page held is
  // lost.
  webkit_web_view_load_uri(view, std::string(kAppStartUrl).c_str());
}

#ifdef STUDIO_WINDOW_AUTOMATION
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kIdentity.product_name).c_str());
  webkit_application_info_set_version(info, 1, 0, 1);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The automation session drives the window's existing view instead of creating a new one.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     return (**static_cast<std::shared_ptr<State>*>(d)).view;
                   }),
                   data);
}
#endif

}  // namespace

// XDG_CACHE_HOME is used only when it is absolute. A relative or unset value falls back to
// ~/.cache, and the identifier is appended in either case.
std::filesystem::path app_cache_dir() {
  const char* value = g_getenv("XDG_CACHE_HOME");
  if (value != nullptr && value[0] == '/') {
    return std::filesystem::path(value) / kIdentity.identifier;
  }
  return std::filesystem::path(g_get_home_dir()) / ".cache" / kIdentity.identifier;
}

// The State exists from construction, so emit may be called before run; those events are dropped
// until running is set.
WebViewWindow::WebViewWindow(AppContext context, CommandHandler commands)
    : state_(std::make_shared<State>()) {
  state_->context = std::move(context);
  state_->commands = std::move(commands);
}

WebViewWindow::~WebViewWindow() {
  // This stops new posts from other threads. Posts already queued still hold the State and are
  // handled or dropped by the UI thread.
  state_->running = false;
}

void WebViewWindow::emit(std::string event, std::string payload_json) {
  post_event(state_, std::move(event), std::move(payload_json));
}

Result<void> WebViewWindow::run(int& argc, char**& argv, const WindowOptions& options) {
  // The error names the display that was tried, or says that neither variable is set, for example
  // "cannot open display: :0".
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = gdk_get_display_arg_name();
    if (display == nullptr)
      display = g_getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
      display = g_getenv("WAYLAND_DISPLAY");
    return fail(std::string("cannot open display: ") +
                (display != nullptr && display[0] != '\0'
                     ? display
                     : "neither DISPLAY nor WAYLAND_DISPLAY is set"));
  }
  g_set_application_name(std::string(kIdentity.product_name).c_str());
  State& state = *state_;
  state.opener = options.opener;
#ifdef STUDIO_WINDOW_AUTOMATION
  state.automation = options.automation;
  if (const char* fd = g_getenv("TESSORAN_STUDIO_READY_FD"))
    state.ready_fd = std::atoi(fd);
#endif
  // Signal handlers reach the state through this pointer. There is one window a process, and the
  // process ends with it, so the pointer is never freed.
  auto* handle = new std::shared_ptr<State>(state_);

  for (const auto& dir : {options.data_dir, options.cache_dir}) {
    // 0700 keeps the data and cache folders readable by their owner only. A creation failure stops
    // run before any web context exists.
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
      return fail("cannot create the folder " + dir.string());
    }
  }
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", options.data_dir.c_str(),
                                      "base-cache-directory", options.cache_dir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web, std::string(kAppScheme).c_str(), serve_app_file,
                                         handle, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  // Marking the scheme secure and CORS-enabled lets the page served from it be treated like an
  // HTTPS origin for fetches and secure-context features.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kAppScheme).c_str());
#ifdef STUDIO_WINDOW_AUTOMATION
  if (state.automation) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started", G_CALLBACK(on_automation_started), handle);
  }
#endif

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tessoran",
                                                                         nullptr);
  // Messages posted under the "tessoran" handler name arrive here with a reply object, which
  // on_script_message must answer.
  g_signal_connect(content, "script-message-with-reply-received::tessoran",
                   G_CALLBACK(on_script_message), handle);
  const std::string allowed = std::string(kAppOrigin) + "/*";
  const gchar* allow_list[] = {allowed.c_str(), nullptr};
  // The bridge script is injected only into the top frame, before any page script runs, and only
  // on URLs under the app origin. Link interception is on only when both the opener and the
  // intercept option are on.
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script(state.key, options.opener && options.intercept_links).c_str(),
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
      nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  // The view holds the settings and the content manager, so the local references can be dropped
  // right after.
  state.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, "settings",
      settings, "is-controlled-by-automation", state.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(state.view, "decide-policy", G_CALLBACK(on_decide_policy), handle);
  g_signal_connect(state.view, "permission-request", G_CALLBACK(on_permission_request), handle);
  g_signal_connect(state.view, "load-changed", G_CALLBACK(on_load_changed), handle);
  g_signal_connect(state.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   handle);
  // Returning null from "create" refuses every request for a new web view.
  g_signal_connect(state.view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   handle);

  const MainWindowConfig& config = state.context.window;
  state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(state.window);
  gtk_window_set_title(window, std::string(config.title).c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  GdkPixbuf* icon = default_window_icon();
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state.view));
  // A page call to window.close destroys the top-level window, which in turn ends the main loop.
  g_signal_connect(
      state.view, "close",
      G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }), window);
  // Clearing the view first makes queued events get dropped and later bridge calls get refused
  // before the main loop stops.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     (**static_cast<std::shared_ptr<State>*>(d)).view = nullptr;
                     gtk_main_quit();
                   }),
                   handle);

  webkit_web_view_load_uri(state.view, std::string(kAppStartUrl).c_str());
  gtk_widget_show_all(state.window);
  gtk_window_present(window);
  // running becomes true only after the widgets exist, so events are accepted only while a view
  // can receive them.
  state.running = true;
  gtk_main();
  // Set right after the loop ends so that posts from other threads stop before the web context is
  // released.
  state.running = false;
  g_object_unref(web);
  return {};
}

}  // namespace studio::shell
