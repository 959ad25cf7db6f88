#!/usr/bin/env python3
"""Web tools and skills in the real window against the real backend: a plugin tool saved on this
machine (runtime preparation with its gateway on its fixed port, so the file runs in a network
namespace of its own) and on the test SSH server; skill statuses from the runtime CLI double, an
install and a remove, a skill only the runtime reports; the registry-token dialog with the registry
CLI double installed by the fake npm; and the wizard's Skills and Web Tools steps.

One program run for the file; the cases build on one another in their numbered order.
"""

import json
import os

import harness
from harness import PageTest, card, wait_for

# The install steps of the wizard case must stay out of this machine's own folders.
os.environ.update({
    "TESSORAN_SYSTEM_BIN_DIR": "",
    "TESSORAN_SKIP_SYSTEM_PACKAGES": "1",
    "TESSORAN_GATEWAY_WAIT_SECONDS": "20",
})
# The fake npm is linked into the run's bin folder: it is told where the doubles it installs are.
FIXTURES = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "fixtures"))
os.environ["FAKE_NPM_CLI_SOURCE"] = os.path.join(FIXTURES, "tessoran")
os.environ["FAKE_NPM_MOSSKET_SOURCE"] = os.path.join(FIXTURES, "mossket")

LOCAL_CARD = "#LC-001"
REMOTE_CARD = "#CV-001"
STAMP = "2026-01-01T00:00:00.000Z"
RUNTIME_ONLY = "mossket-runtime-local-notes"
TOKEN = "msk_window_test_token_0001"

SKILLS = [
    {"name": "github"},
    {"name": "summarize"},
    {"name": "weather", "env": ["WEATHER_API_KEY"]},
    {"name": "local-notes", "description": "Notes kept on this host"},
]

def seeded_records(user):
    records = [
        {"id": "rec-local", "createdAt": STAMP, "updatedAt": STAMP, "status": "running",
         "brox": {"name": "Local Node 01", "description": ""}, "installType": "local",
         "systemInfo": {"os": "Linux"},
         "card": card(LOCAL_CARD, "Local Node 01", "127.0.0.1", "This Machine", "leaf"),
         "connection": {"host": "127.0.0.1"}},
    ]
    if user is not None:
        records.append(
            {"id": "rec-remote", "createdAt": STAMP, "updatedAt": STAMP, "status": "running",
             "brox": {"name": "Cloud VPS - 01", "description": ""}, "installType": "vps",
             "card": card(REMOTE_CARD, "Cloud VPS - 01", user.host, "Remote Data Center", "globe"),
             "connection": {"host": user.host, "sshPort": user.port, "port": user.port,
                            "gatewayPort": 18789, "authMethod": "ssh", "username": user.name,
                            "sshPrivateKey": user.key}})
    return records


class ToolsSkillsTest(PageTest):
    @classmethod
    def setUpClass(cls):
        cls.find_sshd()
        h = harness.H
        h.write_double_state(gateway_running=False)
        h.write_scenario({"gatewayListen": True, "skills": SKILLS})
        # The fake npm installs the registry CLI double where the backend looks for global packages.
        with open(os.path.join(h.home, ".npmrc"), "w", encoding="utf-8") as f:
            f.write("prefix=~/.npm-global\n")
        # The records come after the wizard case: nothing may look for the runtime before its install.
        cls.seeded = False

    def setUp(self):
        self.h.wait_ready()

    # ---- helpers ------------------------------------------------------------------------------

    def skill_enabled(self, key):
        return self.config().get("skills", {}).get("entries", {}).get(key, {}).get("enabled")

    def open_tab(self, card_id, tab):
        if not ToolsSkillsTest.seeded:
            self.h.seed_records(seeded_records(self.user))
            ToolsSkillsTest.seeded = True
        super().open_tab(card_id, tab)

    def tool_calls(self):
        mine = ("prepare_tessoran_runtime", "prepare_tessoran_provider", "save_tessoran_tools_config")
        return [call for call in self.h.calls() if call["command"] in mine]

    def skill_card(self, skill_id):
        return f'.skill-card[data-skill="{skill_id}"]'

    def press_skill(self, skill_id):
        self.s.click(f'{self.skill_card(skill_id)} .skill-action')

    # ---- web tools ----------------------------------------------------------------------------

    def test_01_a_plugin_tool_saved_here_prepares_the_runtime_and_its_plugin(self):
        s = self.s
        self.open_tab(LOCAL_CARD, "tools")
        self.shoot_both_languages("web-tools-tab")
        s.click('.provider-item[data-tool="firecrawl"]')
        self.assertIn("This provider requires plugin installation.", s.text("#tool-card"))
        self.h.calls(clear=True)
        s.click("#tool-apply")
        self.wait_text("#tool-save-message", lambda text: text == "Missing required field: API Key")
        self.assertEqual(self.tool_calls(), [])
        self.fill('[id="tool-field-firecrawl.apiKey"]', "fc-window-test-0001")
        s.click("#tool-apply")
        self.wait_text("#tool-save-message", lambda text: text.startswith("Saved to Tessoran config:"), timeout=120)
        calls = self.tool_calls()
        self.assertEqual([c["command"] for c in calls],
                         ["prepare_tessoran_runtime", "prepare_tessoran_provider", "save_tessoran_tools_config"])
        self.assertEqual(calls[0]["args"]["request"].get("ensureGateway"), True)
        self.assertEqual(calls[1]["args"]["request"], {"providerId": "firecrawl", "pluginId": "firecrawl"})
        self.assertNotIn("fc-window-test-0001", json.dumps(calls))
        # The record keeps the key, in protected storage only.
        self.assertTrue(wait_for(lambda: '"firecrawl"' in (self.h.storage("tessoran.instanceRecords.v1") or "")))
        self.assertNotIn("fc-window-test-0001", self.h.storage("tessoran.instanceRecords.v1"))
        self.assertEqual(self.config().get("tools", {}).get("web", {}).get("search", {}).get("provider"), "firecrawl")
        runtime = self.h.double_calls()
        self.assertTrue(any(argv[:1] == ["plugins"] and "firecrawl" in " ".join(argv) for argv in runtime), runtime)
        self.assertTrue(any("gateway" in argv for argv in runtime), runtime)
        self.assertEqual(s.run("return document.querySelector('.provider-item[data-tool=\"firecrawl\"] .provider-badge')"
                               ".dataset.status"), "success")
        self.shoot_both_languages("web-tools-saved")

    def test_02_on_the_test_server_only_the_save_runs(self):
        self.need_sshd()
        s = self.s
        self.open_tab(REMOTE_CARD, "tools")
        s.click('.provider-item[data-tool="brave"]')
        self.fill("#tool-field-apiKey", "BSA-window-test-0002")
        self.h.calls(clear=True)
        s.click("#tool-apply")
        self.wait_text("#tool-save-message", lambda text: text.startswith("Saved to Tessoran config:"), timeout=120)
        calls = self.tool_calls()
        self.assertEqual([c["command"] for c in calls], ["save_tessoran_tools_config"])
        self.assertEqual(calls[0]["args"]["request"]["remote"]["host"], self.user.host)
        self.assertEqual(self.config(self.user).get("tools", {}).get("web", {}).get("search", {}).get("provider"), "brave")

    # ---- skills -------------------------------------------------------------------------------

    def test_03_statuses_come_from_the_runtime_and_a_skill_installs_and_is_removed(self):
        s = self.s
        config = self.config()
        config.setdefault("skills", {}).setdefault("entries", {})["summarize"] = {"enabled": False}
        with open(os.path.join(self.h.home, ".tessoran", "tessoran.json"), "w", encoding="utf-8") as f:
            json.dump(config, f)
        self.open_tab(LOCAL_CARD, "skills")
        github = self.skill_card("github")
        self.assertTrue(wait_for(lambda: s.elements(f"{github}.installed"), timeout=60), s.text("#skills-tab"))
        self.assertEqual(s.run(f"return document.querySelector('{github} .skill-action').dataset.action"), "remove")
        self.wait_text(f'{self.skill_card("summarize")} .skill-message', lambda t: t == "Skill is currently disabled.")
        self.wait_text(f'{self.skill_card("weather")} .skill-message',
                       lambda t: t.startswith("Skill requires credentials/configuration"))
        self.wait_text("#skills-count", lambda t: t == "3 installed")
        self.shoot_both_languages("skills-tab")

        self.press_skill("summarize")
        self.wait_text(f'{self.skill_card("summarize")} .skill-message', lambda t: t == "Skill enabled.", timeout=60)
        self.assertTrue(s.elements(f'{self.skill_card("summarize")}.installed'))
        self.assertIs(self.skill_enabled("summarize"), True)
        self.wait_text("#skills-count", lambda t: t == "4 installed")

        self.press_skill("summarize")
        self.wait_text(f'{self.skill_card("summarize")} .skill-message', lambda t: t == "Skill disabled.", timeout=60)
        self.assertFalse(s.elements(f'{self.skill_card("summarize")}.installed'))
        self.assertIs(self.skill_enabled("summarize"), False)
        applied = [c["args"]["request"] for c in self.h.calls() if c["command"] == "apply_tessoran_skill"]
        self.assertEqual([(r["id"], r["action"]) for r in applied[-2:]], [("summarize", "install"), ("summarize", "remove")])

    def test_04_a_skill_only_the_runtime_reports_shows_under_its_own_category(self):
        s = self.s
        self.open_tab(LOCAL_CARD, "skills")
        self.assertTrue(wait_for(lambda: s.elements(self.skill_card(RUNTIME_ONLY)), timeout=30))
        s.click('.category-tag[data-category="mossket"]')
        shown = lambda: s.run("return [...document.querySelectorAll('.skill-card')].map(c => c.dataset.skill)")
        self.assertTrue(wait_for(lambda: shown() == [RUNTIME_ONLY]), shown())
        self.assertEqual(s.text(f"{self.skill_card(RUNTIME_ONLY)} .skill-description"), "Skill key: local-notes")
        self.shoot_both_languages("skills-runtime-category")
        s.click('.category-tag[data-category="all"]')
        self.fill("#skills-search", "weather")
        self.assertTrue(wait_for(lambda: shown() == ["weather"]), shown())
        self.fill("#skills-search", "")

    def test_05_the_token_dialog_installs_the_registry_cli_and_saves_the_token(self):
        s = self.s
        self.open_tab(LOCAL_CARD, "skills")
        s.click("#skills-token")
        self.assertTrue(wait_for(lambda: s.elements("#mossket-token-dialog"), timeout=10))
        self.wait_text("#token-message", lambda t: t == "No saved Mossket token detected.")
        self.assertTrue(s.run("return document.getElementById('token-save').disabled"))
        self.shoot_under_dialog("skills-token-dialog")
        self.fill("#token-input", TOKEN)
        self.h.calls(clear=True)
        s.click("#token-input")
        s.keys("enter")  # Enter in the token field presses "Save configuration"
        self.dialog_closed("mossket-token-dialog", timeout=90)
        self.wait_text("#skills-note", lambda t: "token" in t.lower())
        self.assertNotIn(TOKEN, json.dumps(self.h.calls()))
        registry = os.path.join(self.h.home, ".mossket-double", "calls.jsonl")
        logins = [json.loads(line)["argv"] for line in harness.read_lines(registry)]
        self.assertIn(["login", "--token", TOKEN, "--no-browser"], logins)
        self.assertTrue(os.path.exists(os.path.join(self.h.home, ".npm-global", "bin", "mossket")))

        # Open again: the token is configured now; Escape keeps it.
        s.click("#skills-token")
        self.wait_text("#token-save", lambda t: t == "Update")
        self.assertEqual(s.text("#token-keep"), "Continue using current configuration")
        self.shoot_under_dialog("skills-token-dialog-configured")
        s.keys("escape")
        self.dialog_closed("mossket-token-dialog", timeout=10)
        self.wait_text("#skills-note", lambda t: t == "Continuing to use the previously configured Mossket token.")

    # ---- the wizard ---------------------------------------------------------------------------

    def step(self):
        return self.s.run("const c = document.querySelector('.wizard-content'); return c ? Number(c.dataset.step) : null")

    def press_continue(self, step):
        s = self.s
        self.assertTrue(wait_for(lambda: s.run(
            "const b = document.getElementById('wizard-continue'); return !!b && !b.disabled"), timeout=240),
            "Continue stayed disabled: " + str(s.run("const l = document.getElementById('wizard-log');"
                                                     " return l && l.innerText")))
        s.click("#wizard-continue")
        self.assertTrue(wait_for(lambda: self.step() == step, timeout=10), f"the wizard never showed step {step}")

    def test_00_the_wizard_steps_load_skills_and_show_the_tools_on_its_target(self):
        s = self.s
        # A fresh install on this machine: the fake npm puts the runtime CLI double in place, and the
        # later cases use the runtime it installed.
        os.remove(os.path.join(self.h.bin, "tessoran"))
        self.assertTrue(wait_for(lambda: s.elements("#add-instance-button, #add-instance-card"), timeout=10))
        s.click("#add-instance-button" if s.elements("#add-instance-button") else "#add-instance-card")
        self.assertTrue(wait_for(lambda: self.step() == 0, timeout=15))
        self.press_continue(1)
        self.press_continue(2)
        self.assertTrue(wait_for(lambda: s.run(
            "const i = document.querySelector('.wizard-install'); return i && i.dataset.status") in ("done", "error"),
            timeout=240), "the install never ended")
        self.assertNotIn("Existing Tessoran installation detected", s.text("#wizard-log"))
        for step in (3, 4):
            self.press_continue(step)
        self.h.calls(clear=True)
        self.press_continue(5)
        grid = lambda: s.elements("#skills-grid .skill-card")
        self.assertTrue(wait_for(lambda: any(c["command"] == "load_tessoran_skills_status" for c in self.h.calls()),
                                 timeout=30))
        self.assertTrue(wait_for(lambda: s.elements(f'{self.skill_card("github")}.installed'), timeout=60))
        self.assertTrue(grid())
        self.assertRegex(s.text("#skills-installed-card .installed-count"), r"^\d+ / \d+$")
        self.shoot_under_dialog("wizard-skills-step")
        self.press_continue(6)
        self.assertTrue(s.elements('.provider-item[data-tool="brave"][aria-pressed="true"]'))
        self.shoot_under_dialog("wizard-tools-step")
        s.click("#wizard-close")
        self.assertTrue(wait_for(lambda: not s.elements("#add-instance-wizard"), timeout=10))


if __name__ == "__main__":
    harness.main()
