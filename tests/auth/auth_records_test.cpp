/*
 * Checks how the model-auth login and login-session request records are read from JSON and how the
 * answer records are written back. Each expect_table row gives an input text and its outcome:
 * either the record written again as JSON, with keys in field order and absent optional fields as
 * null, or the refusal text. Records may also arrive as arrays read by position, and there the
 * number of elements is checked against the record's fields.
 */
#include "auth/auth_records.hpp"

#include <gtest/gtest.h>

#include "support/record_table.hpp"

namespace studio::records {
namespace {

using testing::expect_table;

// What a local login writes back: only providerId is set, and every other field, remote included,
// is null.
constexpr const char* kLocalLogin =
    R"({"providerId":"openai","methodId":null,"loginMode":null,"remoteTunnelPort":null,"remote":null})";

TEST(AuthRecords, LoginRequest) {
  // remoteTunnelPort is an unsigned 16-bit number, so 0 and 65535 pass while 70000 and the float
  // 1455.0 are refused. A remote without username, or one that is not an object, is refused too.
  // In array form all five elements are needed: four fail, six fail as too many, and a nested
  // remote object gets its absent fields as null.
  expect_table<RunModelAuthLoginRequest>({
      {R"({"providerId":"openai"})", kLocalLogin},
      {R"({"providerId":"openai","methodId":null,"loginMode":null,"remoteTunnelPort":null,"remote":null})",
       kLocalLogin},
      {R"({"providerId":"openai","remoteTunnelPort":0})",
       R"({"providerId":"openai","methodId":null,"loginMode":null,"remoteTunnelPort":0,"remote":null})"},
      {R"({"providerId":"p","remoteTunnelPort":65535,"loginMode":"github-copilot","methodId":"m"})",
       R"({"providerId":"p","methodId":"m","loginMode":"github-copilot","remoteTunnelPort":65535,"remote":null})"},
      {R"({"providerId":"p","remoteTunnelPort":70000})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"providerId":"p","remoteTunnelPort":1455.0})",
       "invalid type: floating point `1455.0`, expected u16"},
      {R"({"providerId":"p","remote":{"host":"h"}})", "missing field `username`"},
      {R"({"providerId":"p","remote":true})",
       "invalid type: boolean `true`, expected struct RemoteTessoranConnectionRequest"},
      {R"({"methodId":"m"})", "missing field `providerId`"},
      // Blank or odd texts are the login work's to refuse.
      {R"({"providerId":" ","loginMode":"other"})",
       R"({"providerId":" ","methodId":null,"loginMode":"other","remoteTunnelPort":null,"remote":null})"},
      {R"(["p","m","provider",1455,{"host":"h","username":"u"}])",
       R"({"providerId":"p","methodId":"m","loginMode":"provider","remoteTunnelPort":1455,"remote":{"host":"h","port":null,"username":"u","authMethod":null,"password":null,"sshPrivateKey":null}})"},
      {R"(["p","m","provider",1455])",
       "invalid length 4, expected struct RunModelAuthLoginRequest with 5 elements"},
      {R"(["p",null,null,null,null,null])", "invalid length 6, expected fewer elements in array"},
      {R"("p")", R"(invalid type: string "p", expected struct RunModelAuthLoginRequest)"},
  });
}

TEST(AuthRecords, SessionAndCheckRequests) {
  // An empty sessionId is accepted; only a missing one or an empty array is refused.
  expect_table<GetModelAuthLoginSessionStatusRequest>({
      {R"({"sessionId":""})", R"({"sessionId":""})"},
      {R"({})", "missing field `sessionId`"},
      {R"([])",
       "invalid length 0, expected struct GetModelAuthLoginSessionStatusRequest with 1 element"},
  });
  expect_table<SubmitModelAuthLoginSessionInputRequest>({
      {R"({"sessionId":"s","input":""})", R"({"sessionId":"s","input":""})"},
      {R"({"sessionId":"s"})", "missing field `input`"},
      {R"({})", "missing field `sessionId`"},
      {R"(["s"])",
       "invalid length 1, expected struct SubmitModelAuthLoginSessionInputRequest with 2 elements"},
  });
  // In object form message may be left out and comes back null, yet the two-element array fails
  // because the array form must carry all three fields. success must be a JSON boolean, not the
  // text "true".
  expect_table<CompleteModelAuthLoginSessionRequest>({
      {R"({"sessionId":"s","success":false})",
       R"({"sessionId":"s","success":false,"message":null})"},
      {R"({})", "missing field `sessionId`"},
      {R"({"sessionId":"s"})", "missing field `success`"},
      {R"({"sessionId":"s","success":"true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {R"(["s",true])",
       "invalid length 2, expected struct CompleteModelAuthLoginSessionRequest with 3 elements"},
  });
  // Keys may come in any order and are written back in field order. In array form the third
  // element must be a remote object or null, so a plain string is refused.
  expect_table<CheckModelAuthStatusRequest>({
      {R"({"remote":null,"expectedAuthMode":"token","providerId":"p"})",
       R"({"providerId":"p","expectedAuthMode":"token","remote":null})"},
      {R"(["p","any",null])", R"({"providerId":"p","expectedAuthMode":"any","remote":null})"},
      {R"(["p",null,"h"])",
       R"(invalid type: string "h", expected struct RemoteTessoranConnectionRequest)"},
      {R"({"expectedAuthMode":"oauth"})", "missing field `providerId`"},
      {R"(null)", "invalid type: null, expected struct CheckModelAuthStatusRequest"},
  });
}

TEST(AuthRecords, Answers) {
  EXPECT_EQ(
      write(StartModelAuthLoginSessionResponse{"model-auth-42-1700000000000",
                                               "Model auth login session started."}),
      R"({"sessionId":"model-auth-42-1700000000000","message":"Model auth login session started."})");
  // Only the three set fields carry values; the rest are written at their defaults: null texts,
  // false flags and an empty logs list.
  EXPECT_EQ(
      write(ModelAuthLoginSessionStatusResponse{
          .session_id = "s", .status = "starting", .message = "Starting model auth login..."}),
      R"({"sessionId":"s","status":"starting","message":"Starting model auth login...","loginUrl":null,"verificationUri":null,"userCode":null,"awaitingInput":false,"inputPrompt":null,"success":false,"finished":false,"logs":[]})");
  EXPECT_EQ(write(CheckModelAuthStatusResponse{.message = "No credential."}),
            R"({"verified":false,"message":"No credential.","status":null,"profileCount":0})");
}

}  // namespace
}  // namespace studio::records
