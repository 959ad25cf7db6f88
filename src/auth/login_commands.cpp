/*
 * Serves the interface's commands that watch, feed and close a login session. Each command trims
 * the given session id and refuses a blank one. It then looks up the session, or its input sender,
 * in the session registry. Status copies the session's fields under its lock, input sends the
 * trimmed text down the runner's channel, and completion marks the session finished with a
 * message.
 */
#include "auth/login_commands.hpp"

#include "auth/login_session.hpp"
#include "common/text.hpp"

namespace studio::auth {

namespace {

Result<std::string> required_session_id(const std::string& text) {
  // Trimming first means "  " counts as missing and " abc " looks up "abc".
  std::string_view id = trim_white_space(text);
  if (id.empty()) {
    return fail("sessionId is required");
  }
  return std::string(id);
}

struct FoundSession {
  std::string id;
  SharedLoginSession session;
};

// The session the request's id names, the id trimmed.
Result<FoundSession> registered_session(const std::string& text) {
  auto id = required_session_id(text);
  if (!id) {
    return fail(id.error());
  }
  auto session = find_login_session(*id);
  if (!session) {
    return fail(session.error());
  }
  return FoundSession{std::move(*id), std::move(*session)};
}

}  // namespace

Result<records::ModelAuthLoginSessionStatusResponse> get_login_session_status(
    const records::GetModelAuthLoginSessionStatusRequest& request) {
  auto found = registered_session(request.session_id);
  if (!found) {
    return fail(found.error());
  }
  // The whole response is built inside with, so every field comes from one state of the session; a
  // lock failure becomes the call's error.
  return found->session->with([&](const ModelAuthLoginSession& s) {
    return records::ModelAuthLoginSessionStatusResponse{
        .session_id = found->id,
        .status = s.status,
        .message = s.message,
        .login_url = s.login_url,
        .verification_uri = s.verification_uri,
        .user_code = s.user_code,
        .awaiting_input = s.awaiting_input,
        .input_prompt = s.input_prompt,
        .success = s.success,
        .finished = s.finished,
        .logs = std::vector<std::string>(s.logs.begin(), s.logs.end()),
    };
  });
}

Result<void> submit_login_session_input(
    const records::SubmitModelAuthLoginSessionInputRequest& request) {
  auto id = required_session_id(request.session_id);
  if (!id) {
    return fail(id.error());
  }
  // The input is trimmed, so surrounding spaces or a trailing newline never reach the login; the
  // runner adds its own carriage return.
  std::string_view input = trim_white_space(request.input);
  if (input.empty()) {
    return fail("input is required");
  }
  // Input goes through the runner's channel rather than the session, so a login with no sender
  // refuses it here.
  auto sender = find_login_input(*id);
  if (!sender) {
    return fail(sender.error());
  }
  // The send fails when the receiving runner has already gone.
  if (!sender->send(std::string(input))) {
    return fail("failed to deliver input to model auth login session");
  }
  return {};
}

Result<void> complete_login_session(const records::CompleteModelAuthLoginSessionRequest& request) {
  auto found = registered_session(request.session_id);
  if (!found) {
    return fail(found.error());
  }
  std::string message;
  if (request.message) {
    // A given message is trimmed and may end up empty; the default texts apply only when no
    // message is sent.
    message = std::string(trim_white_space(*request.message));
  } else {
    message = request.success ? "Model auth login completed." : "Model auth login stopped.";
  }
  // This only marks the session; the runner notices a finished, successful session on its next
  // pass.
  finish_login_session(*found->session, request.success, std::move(message));
  return {};
}

}  // namespace studio::auth
