// The role profile: labelled lines, heading sections, the profile they make, the marked dump and
// its shell command (run by a real shell here), and the local profile in a throw-away home.

#include "config/role_profile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host.hpp"
#include "support/tessoran_double.hpp"

namespace studio::config {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Label sets shared by the field cases: any one of them may introduce a name or a title line.
constexpr std::array<std::string_view, 3> kName{"name", "identity", "名字"};
constexpr std::array<std::string_view, 5> kTitle{"essence", "title", "role", "身份", "角色"};

// The label must open the line, ignoring case and surrounding spaces. Markdown bold or a list dash
// before it gives no match, and so does a space before the colon ("Name : y"). "Nickname" is not
// "name". A label with an empty value is skipped, so a later line can still answer, and a trailing
// "\r" is trimmed away. Full-width and ASCII colons both end the label.
TEST(ProfileField, ReadsTheValueAfterTheLabelsColon) {
  struct Case {
    const char* text;
    std::span<const std::string_view> labels;
    std::optional<std::string> want;
  };
  for (const auto& c : std::vector<Case>{
           {"Name: Ada", kName, "Ada"},
           {"  NAME:Ada  ", kName, "Ada"},
           {"名字：小明", kName, "小明"},
           {"**Name:** Ada", kName, std::nullopt},
           {"- Name: Ada", kName, std::nullopt},
           {"Name:\nIdentity: Ada", kName, "Ada"},
           {"Nickname: x\n\nName : y\nname: z", kName, "z"},
           {"Role: Research lead: data", kTitle, "Research lead: data"},
           {"Essence: guide\nTitle: other", kTitle, "guide"},
           {"Title: \r\nRole: lead\r\n", kTitle, "lead"},
           // The colon that ends the label starts the value, even when an ASCII colon follows.
           {"角色：研究员: 数据", kTitle, "研究员: 数据"},
           {"Role：lead: data", kTitle, "lead: data"},
           {"", kName, std::nullopt},
       }) {
    // Each case's text is streamed with the failure so a broken row can be told apart from the
    // rest.
    EXPECT_EQ(find_profile_field(c.text, c.labels), c.want) << c.text;
  }
}

// A label matches a heading of any level as a case-insensitive substring after both are trimmed.
// That is why " Tone " matches "Tone & Style" and "truths" matches "Untruths". Emphasis, backticks
// and closing "#"s around the heading text are ignored. The body runs to the next heading of any
// level and is trimmed at its ends only, keeping inner indentation.
TEST(ProfileSection, TakesTheBodyOfTheFirstMatchingHeading) {
  constexpr std::array<std::string_view, 3> tone{" Tone ", "STYLE", "语气"};
  constexpr std::array<std::string_view, 1> truths{"truths"};
  struct Case {
    const char* text;
    std::span<const std::string_view> labels;
    std::optional<std::string> want;
  };
  // The first matching heading decides even when its body is blank: the empty "## Tone" gives
  // nullopt and the later "## Style" is never read. A plain line is no heading, a heading with no
  // body gives nothing, and an empty label list never matches.
  for (const auto& c : std::vector<Case>{
           {"# Intro\nhi\n## Tone & Style\n\n  Warm.  \n  Brief.\n# Next\nx", tone,
            "Warm.  \n  Brief."},
           {"### 语气\n温和\r\n", tone, "温和"},
           {"## **`Style`** ##\ncalm", tone, "calm"},
           {"## Untruths\nlies", truths, "lies"},
           {"## Tone\n\n   \n## Style\ntext", tone, std::nullopt},
           {"Tone\ncalm", tone, std::nullopt},
           {"## Tone", tone, std::nullopt},
           {"## Other\nx", tone, std::nullopt},
           {"## Tone\ncalm", {}, std::nullopt},
       }) {
    EXPECT_EQ(extract_profile_section(c.text, c.labels), c.want) << c.text;
  }
}

// Responsibilities join Boundaries and Core Truths from SOUL.md, or come from a single
// responsibilities heading such as 职责. Only when SOUL.md gives neither are they taken from
// AGENTS.md.
TEST(RoleProfile, ResponsibilitiesJoinBoundariesBeforeTruthsOrFallBackToAgents) {
  auto soul = std::string("# Core Truths\nBe honest.\n\n## Boundaries\nNo secrets.\n");
  auto profile = parse_role_profile("/ws", "Name: Ada\nRole: lead", soul, "ignored");
  EXPECT_EQ(profile.source_path, "/ws");
  EXPECT_TRUE(profile.found);
  EXPECT_EQ(profile.name, "Ada");
  EXPECT_EQ(profile.title, "lead");
  EXPECT_EQ(profile.responsibilities, "No secrets.\n\nBe honest.");
  EXPECT_EQ(profile.traits, std::nullopt);

  EXPECT_EQ(parse_role_profile("/ws", std::nullopt, "## 职责\n写作", std::nullopt).responsibilities,
            "写作");

  std::string agents = "# Agents\n\n";
  for (int i = 1; i <= 10; ++i) {
    agents += "  line " + std::to_string(i) + "  \n";
  }
  auto fallback = parse_role_profile("/ws", std::nullopt, "## Vibe\nplayful", agents);
  EXPECT_EQ(fallback.responsibilities,
            "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8");
  // A Vibe section becomes the traits even though the responsibilities came from AGENTS.md.
  EXPECT_EQ(fallback.traits, "playful");

  // No label in IDENTITY, no known heading in SOUL, and only a heading in AGENTS: nothing is found
  // and every field stays empty.
  auto nothing = parse_role_profile("/ws", "no labels", "# Other\nx", "# only headings\n\n");
  EXPECT_FALSE(nothing.found);
  EXPECT_EQ(nothing.name, std::nullopt);
  EXPECT_EQ(nothing.responsibilities, std::nullopt);
}

// A file's text starts after "__BEGIN__<name>" and its newline and stops at "__END__<name>", which
// need not open a line. The text is trimmed, and blank text counts as absent. A block missing
// either marker yields nullopt.
TEST(MarkedFileText, FindsTheTextBetweenTheFilesMarkers) {
  std::string dump =
      "__BEGIN__IDENTITY.md\nName: Ada\n__END__IDENTITY.md\n"
      "__BEGIN__SOUL.md\n  \n__END__SOUL.md\n"
      "__BEGIN__AGENTS.md\nno end line__END__AGENTS.md\n";
  EXPECT_EQ(extract_marked_file_text(dump, "IDENTITY.md"), "Name: Ada");
  EXPECT_EQ(extract_marked_file_text(dump, "SOUL.md"), std::nullopt);
  EXPECT_EQ(extract_marked_file_text(dump, "AGENTS.md"), "no end line");
  EXPECT_EQ(extract_marked_file_text("__BEGIN__SOUL.md\ntext", "SOUL.md"), std::nullopt);
  EXPECT_EQ(extract_marked_file_text("text__END__SOUL.md", "SOUL.md"), std::nullopt);
}

// The configured workspace is trimmed, and a blank one falls back to the default. Locally a
// leading "~" alone, or "~/", becomes the home "/h", with "~//etc" keeping its double slash.
// "~other" is left as it is. The remote form keeps "~" for the remote shell to expand.
TEST(RoleWorkspace, TildeMeansTheHomeOnThisMachineOnly) {
  struct Case {
    json config;
    std::string local;
    std::string remote;
  };
  for (const auto& c : std::vector<Case>{
           {json::object(), "/h/.tessoran/workspace", "~/.tessoran/workspace"},
           {{{"agents", {{"defaults", {{"workspace", "  "}}}}}},
            "/h/.tessoran/workspace",
            "~/.tessoran/workspace"},
           {{{"agents", {{"defaults", {{"workspace", " ~ "}}}}}}, "/h", "~"},
           {{{"agents", {{"defaults", {{"workspace", "~/ws"}}}}}}, "/h/ws", "~/ws"},
           {{{"agents", {{"defaults", {{"workspace", "~//etc"}}}}}}, "/h//etc", "~//etc"},
           {{{"agents", {{"defaults", {{"workspace", "~other/ws"}}}}}}, "~other/ws", "~other/ws"},
           {{{"agents", {{"defaults", {{"workspace", "/srv/agent ws"}}}}}},
            "/srv/agent ws",
            "/srv/agent ws"},
       }) {
    EXPECT_EQ(local_role_workspace(c.config, "/h").string(), c.local) << c.config;
    EXPECT_EQ(remote_role_workspace(c.config), c.remote) << c.config;
  }
}

// Runs the dump command in a real shell with HOME set to `home`.
std::string run_dump(const std::string& workspace, const fs::path& home) {
  // The command is run through /bin/sh with HOME set to `home`, the way a remote shell would run
  // it.
  host::ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", role_profile_dump_command(workspace)};
  spec.env = {{"HOME", home.string()}};
  auto ran = host::current().run(spec);
  EXPECT_TRUE(ran) << (ran ? "" : ran.error());
  EXPECT_EQ(ran->exit_code, 0u) << ran->stderr_bytes;
  return ran->stdout_bytes;
}

TEST(RoleDumpCommand, ReadsTheWorkspaceAsOneWordWhateverItHolds) {
  testing::DoubleHome home(false);
  // The directory name mixes a space, single and double quotes, "$HOME", backticks and a leading
  // "-n"-like word. None of it may be expanded, run or taken as an option.
  const std::string odd = "agent ws 'q' $HOME `true` \"x\" -n";
  fs::create_directories(fs::path(home.home()) / odd);
  std::ofstream(fs::path(home.home()) / odd / "SOUL.md") << "## Tone\ncalm";
  std::ofstream(fs::path(home.home()) / odd / "IDENTITY.md") << "Name: Ada\n";

  // Only the files that exist get a block, in IDENTITY then SOUL order. SOUL.md has no final
  // newline, so its end marker follows the text on the same line.
  std::string expected =
      "__BEGIN__IDENTITY.md\nName: Ada\n__END__IDENTITY.md\n"
      "__BEGIN__SOUL.md\n## Tone\ncalm__END__SOUL.md\n";
  EXPECT_EQ(run_dump("~/" + odd, home.home()), expected);
  // An absolute path needs no home, so HOME may point at a directory that does not exist.
  EXPECT_EQ(run_dump(home.home() + "/" + odd, "/nonexistent"), expected);
  // Only a leading "~" stands for the home; elsewhere it is a plain character.
  EXPECT_EQ(run_dump("~" + odd, home.home()), "");
  // Bare "~" is the home itself, which holds no persona files.
  EXPECT_EQ(run_dump("~", home.home()), "");
}

TEST(LocalRoleProfile, ReadsThePersonaFilesOfTheConfiguredWorkspace) {
  testing::DoubleHome home(false);
  fs::path workspace = fs::path(home.home()) / ".tessoran" / "workspace";

  // Before the workspace exists the load succeeds, reporting the absolute default path under the
  // throw-away home with nothing found.
  auto empty = load_local_role_profile();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_FALSE(empty->found);
  EXPECT_EQ(empty->source_path, workspace.string());

  fs::create_directories(workspace);
  std::ofstream(workspace / "IDENTITY.md") << "Name: Ada\nTitle: Research lead\n";
  std::ofstream(workspace / "SOUL.md") << "## Boundaries\nNo secrets.\n## Vibe\nCurious.\n";
  auto profile = load_local_role_profile();
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_TRUE(profile->found);
  EXPECT_EQ(profile->name, "Ada");
  EXPECT_EQ(profile->title, "Research lead");
  // SOUL.md has Boundaries but no Core Truths, so the responsibilities are the Boundaries body
  // alone.
  EXPECT_EQ(profile->responsibilities, "No secrets.");
  EXPECT_EQ(profile->traits, "Curious.");

  // A configured "~/..." is read below the home; a file that is not UTF-8 counts as absent.
  fs::path other = fs::path(home.home()) / "persona ws";
  fs::create_directories(other);
  // The 0xff byte makes IDENTITY.md invalid UTF-8, so it is treated as absent and no name is read.
  std::ofstream(other / "IDENTITY.md") << "Name: Bad\xff\n";
  std::ofstream(other / "AGENTS.md") << "# Agents\nWrites reports.\n";
  // The configuration is JSON5-style with unquoted keys, and its "~/persona ws" resolves below the
  // home.
  std::ofstream(fs::path(home.home()) / ".tessoran" / "tessoran.json")
      << R"({agents: {defaults: {workspace: "~/persona ws"}}})";
  auto configured = load_local_role_profile();
  ASSERT_TRUE(configured) << configured.error();
  EXPECT_EQ(configured->source_path, other.string());
  EXPECT_EQ(configured->name, std::nullopt);
  // Without SOUL.md the responsibilities come from the AGENTS.md fallback.
  EXPECT_EQ(configured->responsibilities, "Writes reports.");
}

// Locally, unlike the remote load, a configuration that cannot be parsed fails the whole load, and
// the error names the file.
TEST(LocalRoleProfile, AnUnreadableConfigurationEndsIt) {
  testing::DoubleHome home(false);
  fs::create_directories(fs::path(home.home()) / ".tessoran");
  auto config = fs::path(home.home()) / ".tessoran" / "tessoran.json";
  std::ofstream(config) << "{not json";
  auto profile = load_local_role_profile();
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error(), "failed to parse existing config '" + config.string() +
                                 "': unsupported JSON/JSON5 format");

  // With HOME unset the home cannot be resolved, and that is an error too.
  home.env().set("HOME", std::nullopt);
  EXPECT_EQ(load_local_role_profile().error(), "failed to resolve home directory: unknown path");
}

}  // namespace
}  // namespace studio::config
