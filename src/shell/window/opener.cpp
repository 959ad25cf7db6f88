/*
 * Passes addresses and file locations to the desktop. open_url checks the scheme filter and starts
 * xdg-open. reveal_item_in_dir checks the path, turns it into a file URI and asks the session
 * bus's FileManager1 service to show it. If the bus or the call fails, it opens the parent folder
 * through xdg-open instead. On every path, each request calls its `done` once.
 */
#include "shell/window/opener.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "shell/origin.hpp"

namespace studio::shell {
namespace {

// Starts `xdg-open argument` without a shell and reaps it when it ends. The handler's own exit
// status is not waited for: a browser may stay in the foreground for as long as it runs.
std::string launch_xdg_open(const std::string& argument) {
  // argv goes straight to g_spawn_async with no shell, so spaces or shell characters in the
  // argument are passed as one literal word.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(argument.c_str()), nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  // Failure here means xdg-open could not be started at all, for example because it is not on
  // PATH. The returned text is the only way the caller learns this, and an empty text means it
  // started.
  if (!g_spawn_async(nullptr, argv, nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDIN_FROM_DEV_NULL),
                     nullptr, nullptr, &pid, &error)) {
    std::string text = error->message;
    g_error_free(error);
    return text;
  }
  // G_SPAWN_DO_NOT_REAP_CHILD leaves reaping to this process. The child watch closes the pid once
  // the child exits, so no zombie is left behind.
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return {};
}

// Carries the fallback folder and the caller's callback across the asynchronous bus call. It is
// heap-owned and deleted either by reveal_folder or by the success branch of the reply handler.
struct RevealCall {
  std::string folder;
  OpenerDone done;
};

// The fallback where no file manager answers on the bus: open the containing folder.
void reveal_folder(RevealCall* call) {
  // Called from two places: when there is no session bus, and when the ShowItems call fails. It
  // deletes `call`, so the caller must not touch it afterwards.
  std::string failure = launch_xdg_open(call->folder);
  call->done(failure.empty() ? std::string() : "failed to reveal the item: " + failure);
  delete call;
}

}  // namespace

void open_url(const std::string& url, OpenerDone done) {
  if (!opener_allows_url(url)) {
    done("refused to open the address: only http, https, mailto and tel addresses may be opened");
    return;
  }
  std::string failure = launch_xdg_open(url);
  done(failure.empty() ? std::string() : "failed to open the address: " + failure);
}

void reveal_item_in_dir(const std::string& path, OpenerDone done) {
  std::filesystem::path item(path);
  std::error_code missing;
  if (!item.is_absolute()) {
    done("path must be an absolute path");
    return;
  }
  // The error_code overload keeps exists from throwing. An error while checking counts as "no such
  // file or folder".
  if (!std::filesystem::exists(item, missing)) {
    done("failed to reveal " + path + ": no such file or folder");
    return;
  }
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    done("failed to reveal " + path + ": " + error->message);
    g_error_free(error);
    return;
  }
  // The fallback target is the parent folder, for example "/home/u/notes.txt" gives "/home/u".
  auto* call = new RevealCall{item.parent_path().string(), std::move(done)};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    g_free(uri);
    reveal_folder(call);
    return;
  }
  const gchar* uris[] = {uri, nullptr};
  // The call carries the single URI plus an empty startup id and times out after 5000 ms. Any
  // failure, including a timeout or no service answering, goes to the folder fallback in the
  // handler.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<RevealCall*>(data);
        GError* failure = nullptr;
        GVariant* reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
        if (reply == nullptr) {
          g_error_free(failure);
          reveal_folder(c);
          return;
        }
        g_variant_unref(reply);
        c->done({});
        delete c;
      },
      call);
  g_object_unref(bus);
  // g_variant_new has already copied the URI into the message, so it can be freed while the call
  // is still in flight.
  g_free(uri);
}

}  // namespace studio::shell
