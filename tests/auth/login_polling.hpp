#pragma once

// Driving a login session as the interface does: start it, then poll its status.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "auth/login_commands.hpp"
#include "auth/login_session.hpp"
#include "auth/login_start.hpp"

namespace studio::auth {

using records::ModelAuthLoginSessionStatusResponse;

inline std::string start_login(const records::RunModelAuthLoginRequest& request) {
  auto started = start_model_auth_login_session(request);
  EXPECT_TRUE(started) << started.error();
  if (!started) {
    return {};
  }
  EXPECT_EQ(started->message, "Model auth login session started.");
  return started->session_id;
}

inline ModelAuthLoginSessionStatusResponse login_status(const std::string& id) {
  auto answer = get_login_session_status({id});
  EXPECT_TRUE(answer) << answer.error();
  return answer ? *answer : ModelAuthLoginSessionStatusResponse{};
}

// Polls the status until `done` holds; a test failure after `limit`.
inline ModelAuthLoginSessionStatusResponse poll_login_until(
    const std::string& id,
    const std::function<bool(const ModelAuthLoginSessionStatusResponse&)>& done,
    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto s = login_status(id);
    if (done(s) || std::chrono::steady_clock::now() > deadline) {
      EXPECT_TRUE(done(s)) << "gave up at status " << s.status << ": " << s.message;
      return s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Polls until the worker has recorded its outcome and removed the input entry.
inline ModelAuthLoginSessionStatusResponse wait_for_login_worker(const std::string& id) {
  return poll_login_until(id, [&](const auto& s) {
    return s.finished &&
           (s.message == "Model auth login command completed." || s.status == "error") &&
           !find_login_input(id);
  });
}

inline bool logged(const ModelAuthLoginSessionStatusResponse& s, const std::string& line) {
  return std::find(s.logs.begin(), s.logs.end(), line) != s.logs.end();
}

}  // namespace studio::auth
