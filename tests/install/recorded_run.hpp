#pragma once

// Reads the install events a recorder kept as short texts, so that a whole run's sequence can be
// compared with one list.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/event_recorder.hpp"

namespace studio::testing {

// "started <target> <mode> <scriptPath>", "step <index> <name> <status> <progress>",
// "log <stream> <tone> <line>", "error <message>", "done <success> <exitCode>".
inline std::string summarize(const RecordingEventSink::Event& event) {
  const auto p = nlohmann::json::parse(event.payload_json);
  const std::string& name = event.name;
  if (name == "install:started") {
    return "started " + p["targetOs"].get<std::string>() + " " + p["mode"].get<std::string>() +
           " " + p["scriptPath"].get<std::string>();
  }
  if (name == "install:step") {
    return "step " + std::to_string(p["stepIndex"].get<int>()) + " " +
           p["stepName"].get<std::string>() + " " + p["status"].get<std::string>() + " " +
           std::to_string(p["progress"].get<int>());
  }
  if (name == "install:log") {
    return "log " + p["stream"].get<std::string>() + " " + p["tone"].get<std::string>() + " " +
           p["line"].get<std::string>();
  }
  if (name == "install:error") {
    return "error " + p["message"].get<std::string>();
  }
  if (name == "install:done") {
    return std::string("done ") + (p["success"].get<bool>() ? "true " : "false ") +
           p["exitCode"].dump();
  }
  return "unexpected " + name;
}

// Every event's summary, after checking that all of them carry `run_id`.
inline std::vector<std::string> summarize_run(const RecordingEventSink& sink,
                                              const std::string& run_id) {
  std::vector<std::string> out;
  for (const auto& event : sink.events()) {
    EXPECT_EQ(nlohmann::json::parse(event.payload_json)["runId"], run_id) << event.name;
    out.push_back(summarize(event));
  }
  return out;
}

// The step cycle's lines of a step that succeeds with no output of its own in between.
inline std::vector<std::string> cycle_start(int index, const std::string& title, int waiting,
                                            int running) {
  return {"step " + std::to_string(index) + " " + title + " waiting " + std::to_string(waiting),
          "log stdout muted [installer] Preparing step " + std::to_string(index + 1) + "/6...",
          "step " + std::to_string(index) + " " + title + " running " + std::to_string(running),
          "log stdout muted [installer] " + title + "..."};
}

inline std::vector<std::string> cycle_success(int index, const std::string& title, int success,
                                              bool completed_line = true) {
  std::vector<std::string> out;
  if (completed_line) {
    out.push_back("log stdout success [installer] " + title + " completed.");
  }
  out.push_back("step " + std::to_string(index) + " " + title + " success " +
                std::to_string(success));
  return out;
}

inline void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace studio::testing
