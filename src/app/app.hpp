#pragma once

// The application handle that commands take, and the one way events leave the backend.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "records/record.hpp"

namespace studio {

// Where events go: the window in the program, a recorder in tests, standard output in
// studio-invoke. emit may be called from any thread, concurrently.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload_json` is the event's payload as one compact JSON text.
  virtual void emit(std::string_view event, std::string_view payload_json) = 0;
};

// A sink that drops every event, for callers that have nobody to tell.
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, std::string_view) override {}
};

// What an App is made of. Every member may be left empty: the defaults below fill it.
struct AppParts {
  std::shared_ptr<EventSink> events;
  // Finds the resource folder (the step scripts live under it). Asked on every lookup so that a
  // shell may answer from its own state.
  std::function<Result<std::filesystem::path>()> resource_dir;
  // The per-user application-data folder; not created here.
  std::filesystem::path app_data_dir;
};

// The running application as commands see it. A cheap handle: copies share one application, so
// a worker thread that outlives its command keeps what it needs by copying the handle.
class App {
 public:
  explicit App(AppParts parts = {});

  // Sends one event to whoever listens.
  void emit(std::string_view event, std::string_view payload_json) const;
  template <class Payload>
  void emit_record(std::string_view event, const Payload& payload) const {
    emit(event, records::write(payload));
  }

  Result<std::filesystem::path> resource_dir() const;
  // The resource folder joined with `relative` (for example "scripts/install/linux").
  Result<std::filesystem::path> resource_path(std::string_view relative) const;
  const std::filesystem::path& app_data_dir() const;

 private:
  std::shared_ptr<const AppParts> parts_;
};

// ${XDG_DATA_HOME:-$HOME/.local/share}/<application identifier>; empty when neither is set.
std::filesystem::path default_app_data_dir();

// Environment variable naming the resource folder, for tests and unusual installs.
inline constexpr const char* kResourcesEnvVar = "TESSORAN_STUDIO_RESOURCES";

// The resource folder of a program that was not told one: $TESSORAN_STUDIO_RESOURCES when set,
// else "resources" beside the running executable when that folder exists, else the source tree
// (which holds scripts/ in a development build).
Result<std::filesystem::path> default_resource_dir();

}  // namespace studio
