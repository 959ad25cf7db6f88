// The model provider and primary model saves as edits of the document: request and document in,
// document out. No files.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/model_provider_save.hpp"
#include "config/primary_model_save.hpp"
#include "records/record.hpp"

namespace studio::config {
namespace {

using nlohmann::json;

// Starts from a complete openai request and lets fields override it. update replaces whole
// top-level members, so a "models" field replaces the entire default list rather than adding to
// it.
records::SaveModelsConfigRequest models_request(json fields) {
  json request = {{"providerId", "openai"},
                  {"providerLabel", "OpenAI"},
                  {"authMode", "api-key"},
                  {"writeProviderConfig", true},
                  {"models", {{{"id", "gpt-4o"}, {"name", "GPT-4o"}}}}};
  request.update(fields);
  auto read = records::read<records::SaveModelsConfigRequest>(request);
  EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
  return *read;
}

struct ModelsCase {
  const char* name;
  const char* before;
  // Each member given here overrides the default's member of the same name at the top level, as
  // json::update does.
  const char* request;  // members replacing those of models_request's defaults
  const char* after;
};

TEST(ModelsSaveEdit, WritesTheMembersOfTheTables) {
  // Each case gives the document before the save, the request overrides and the exact document
  // after. Trimmed ids, credentials and URLs go into the provider entry. Duplicate model ids keep
  // the last alias ("B2") while the primary follows the first kept model. With an envVar the
  // apiKey becomes "${VAR}", and env is written only when a credential is sent. Without
  // writeProviderConfig, /models is left alone even when it is malformed.
  const ModelsCase cases[] = {
      {"empty document, provider entry", "{}",
       R"({"providerId":" openai ","credential":" sk-1 ","baseUrl":" https://api.test/v1 "})",
       R"({"agents":{"defaults":{"model":{"primary":"openai/gpt-4o"},
            "models":{"openai/gpt-4o":{"alias":"GPT-4o"}}}},
          "models":{"mode":"merge","providers":{"openai":{"api":"openai-completions",
            "apiKey":"sk-1","auth":"api-key","baseUrl":"https://api.test/v1",
            "models":[{"id":"gpt-4o","name":"GPT-4o"}]}}}})"},
      {"only models with id and name are kept; the first kept is primary", "{}",
       R"({"writeProviderConfig":false,"models":[{"id":"a","name":" "},{"id":" b ","name":" B "},
           {"id":"","name":"C"},{"id":"b","name":"B2"}]})",
       R"({"agents":{"defaults":{"model":{"primary":"openai/b"},
            "models":{"openai/b":{"alias":"B2"}}}}})"},
      {"a provider id with a blank inside is written as given", "{}",
       R"({"providerId":"my provider","writeProviderConfig":false})",
       R"({"agents":{"defaults":{"model":{"primary":"my provider/gpt-4o"},
            "models":{"my provider/gpt-4o":{"alias":"GPT-4o"}}}}})"},
      {"envVar with credential: env member and ${VAR} as apiKey", R"({"env":{"OTHER":"x"}})",
       R"({"envVar":" OPENAI_API_KEY ","credential":"sk-2","authMode":"oauth"})",
       R"({"env":{"OPENAI_API_KEY":"sk-2","OTHER":"x"},
          "agents":{"defaults":{"model":{"primary":"openai/gpt-4o"},
            "models":{"openai/gpt-4o":{"alias":"GPT-4o"}}}},
          "models":{"mode":"merge","providers":{"openai":{"api":"openai-completions",
            "apiKey":"${OPENAI_API_KEY}","auth":"oauth",
            "models":[{"id":"gpt-4o","name":"GPT-4o"}]}}}})"},
      {"envVar without credential: env untouched, apiKey still the reference", "{}",
       R"({"envVar":"OPENAI_API_KEY","authMode":"API-KEY"})",
       R"({"agents":{"defaults":{"model":{"primary":"openai/gpt-4o"},
            "models":{"openai/gpt-4o":{"alias":"GPT-4o"}}}},
          "models":{"mode":"merge","providers":{"openai":{"api":"openai-completions",
            "apiKey":"${OPENAI_API_KEY}","auth":"none",
            "models":[{"id":"gpt-4o","name":"GPT-4o"}]}}}})"},
      {"neither variable nor credential: the old apiKey, other members and aliases stay",
       R"({"agents":{"defaults":{"model":"openai/old","models":{"openai/old":{"alias":"Old",
            "extra":1},"openai/gpt-4o":{"alias":"x","params":{}}}}},
          "models":{"mode":"replace","providers":{"openai":{"apiKey":"kept","headers":{"a":"b"},
            "baseUrl":"https://old","models":[{"id":"old","name":"Old"}]}}}})",
       R"({"authMode":" token","apiAdapter":" anthropic-messages "})",
       R"({"agents":{"defaults":{"model":{"primary":"openai/gpt-4o"},
            "models":{"openai/old":{"alias":"Old","extra":1},
                      "openai/gpt-4o":{"alias":"GPT-4o"}}}},
          "models":{"mode":"merge","providers":{"openai":{"api":"anthropic-messages",
            "apiKey":"kept","auth":"none","baseUrl":"https://old","headers":{"a":"b"},
            "models":[{"id":"gpt-4o","name":"GPT-4o"}]}}}})"},
      {"writeProviderConfig false leaves /models alone; the model object keeps other members",
       R"({"agents":{"defaults":{"model":{"fallbacks":["x"],"primary":"y"}}},
          "models":{"mode":"replace","providers":"not an object"}})",
       R"({"writeProviderConfig":false,"credential":"sk","envVar":"K"})",
       R"({"env":{"K":"sk"},
          "agents":{"defaults":{"model":{"fallbacks":["x"],"primary":"openai/gpt-4o"},
            "models":{"openai/gpt-4o":{"alias":"GPT-4o"}}}},
          "models":{"mode":"replace","providers":"not an object"}})"},
      {"extras after the fixed members, in key order, trimmed keys, null and blank skipped",
       R"({"models":{"providers":{"openai":"not an object"}}})",
       R"({"authMode":"none","providerConfigExtras":{"api":"anthropic-messages",
           "authHeader":true," zero ":0,"empty":{},"nothing":null,"blank":"  ",
           "text":" kept as sent ","   ":"no key","models":[]}})",
       R"({"agents":{"defaults":{"model":{"primary":"openai/gpt-4o"},
            "models":{"openai/gpt-4o":{"alias":"GPT-4o"}}}},
          "models":{"mode":"merge","providers":{"openai":{"api":"anthropic-messages",
            "auth":"none","authHeader":true,"empty":{},"models":[],
            "text":" kept as sent ","zero":0}}}})"},
  };
  // The plan is built from the request alone and can fail. apply_models_save then edits the parsed
  // document in place, with no files involved.
  for (const auto& c : cases) {
    auto plan = plan_models_save(models_request(json::parse(c.request)));
    ASSERT_TRUE(plan.has_value()) << c.name << ": " << plan.error();
    json document = json::parse(c.before);
    apply_models_save(document, *plan);
    // The failure message prints the edited document indented, to show what differed.
    EXPECT_EQ(document, json::parse(c.after)) << c.name << "\n" << document.dump(2);
  }
}

// The auth word comes from authMode alone: the credential member does not change it in any case
// listed. "Api-Key" comes out as "api-key", but a leading blank or an empty mode gives "none".
TEST(ModelsSaveEdit, AuthWordFollowsTheModeExactlyAsSent) {
  struct Case {
    const char* mode;
    const char* credential;  // null: none
    const char* auth;
  };
  const Case cases[] = {
      {"none", "k", "none"},
      {"oauth", "k", "oauth"},
      {"token", nullptr, "token"},
      {"api-key", nullptr, "api-key"},
      {"oauth+api-key", "k", "oauth+api-key"},
      {"Api-Key", "k", "api-key"},
      {" api-key", nullptr, "none"},
      {"", "  ", "none"},
  };
  for (const auto& c : cases) {
    // Only authMode, plus an optional credential, overrides the defaults, so the provider and
    // models are always valid here.
    json fields = {{"authMode", c.mode}};
    if (c.credential != nullptr) {
      fields["credential"] = c.credential;
    }
    auto plan = plan_models_save(models_request(fields));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->auth, c.auth) << "'" << c.mode << "'";
  }
}

// The provider check comes first: the second case has a blank provider and an empty model list,
// yet reports "providerId is required".
TEST(ModelsSavePlan, RefusesBlankProviderThenMissingModels) {
  struct Case {
    const char* fields;
    const char* error;
  };
  const Case cases[] = {
      {R"({"providerId":"  "})", "providerId is required"},
      {R"({"providerId":" ","models":[]})", "providerId is required"},
      {R"({"models":[]})", "at least one model is required"},
      {R"({"models":[{"id":" ","name":"A"},{"id":"b","name":""}]})",
       "at least one model is required"},
  };
  for (const auto& c : cases) {
    auto plan = plan_models_save(models_request(json::parse(c.fields)));
    ASSERT_FALSE(plan.has_value()) << c.fields;
    EXPECT_EQ(plan.error(), c.error);
  }
}

// apply_primary_model builds agents.defaults.model as objects. It replaces a string model or an
// array agents, but keeps siblings such as "workspace", "list", "fallbacks" and top-level "x".
TEST(PrimaryModelEdit, ReachesTheModelObjectThroughWhateverIsThere) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"{}", R"({"agents":{"defaults":{"model":{"primary":"ref"}}}})"},
      {R"({"agents":{"defaults":{"model":"plain/text","workspace":"w"},"list":[]}})",
       R"({"agents":{"defaults":{"model":{"primary":"ref"},"workspace":"w"},"list":[]}})"},
      {R"({"agents":{"defaults":{"model":{"primary":"old","fallbacks":[]}}},"x":1})",
       R"({"agents":{"defaults":{"model":{"primary":"ref","fallbacks":[]}}},"x":1})"},
      {R"({"agents":[1,2]})", R"({"agents":{"defaults":{"model":{"primary":"ref"}}}})"},
  };
  for (const auto& c : cases) {
    json document = json::parse(c.before);
    // The reference is written exactly as given; any trimming happens before this call, in
    // save_primary_model.
    apply_primary_model(document, "ref");
    EXPECT_EQ(document, json::parse(c.after)) << c.before;
  }
}

}  // namespace
}  // namespace studio::config
