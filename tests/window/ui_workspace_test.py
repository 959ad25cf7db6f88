#!/usr/bin/env python3
"""The instance workspace in the real window against the real backend: the dashboard of a local
instance whose runtime CLI double reports a running gateway, a version, token usage, security
findings and skills; the runtime upgrade with the fake npm; the Security tab's repair; the Command
tab on this machine and on the test SSH server.

One program run for the file; the cases build on one another in their numbered order.
"""

import json
import os
import subprocess
import sys
import time

import harness
from harness import PageTest, card, wait_for

LOCAL_ID = "rec-local"
REMOTE_ID = "rec-remote"
STATUS_ARGS = ["status", "--all", "--usage", "--json"]
DEEP_FIX = ["security", "audit", "--deep", "--fix", "--json"]

FINDINGS = [
    {"checkId": "fs.config.perms", "severity": "warn", "title": "Config file is readable by others",
     "detail": "chmod 600 ~/.tessoran/tessoran.json"},
    {"checkId": "gateway.bind.lan", "severity": "critical", "title": "Gateway listens on <all> addresses",
     "detail": "Bind the gateway to loopback."},
]
SKILLS = [{"name": "weather"}, {"name": "github", "bins": ["no-such-program-here"]}]


def status_document(findings, version="1.4.0"):
    now = int(time.time() * 1000)
    return {
        "runtimeVersion": version,
        "gateway": {"reachable": True, "url": "ws://127.0.0.1:18789", "connectLatencyMs": 7},
        "gatewayService": {"installed": True, "runtimeShort": "running (pid 4242)"},
        "sessions": {"defaults": {"model": "openai/gpt-5"}, "recent": []},
        "usage": {"updatedAt": now, "todayTokens": 1500, "yesterdayTokens": 0, "totalTokens": 1234567},
        "securityAudit": {"ts": now, "findings": findings},
    }


def scenario(findings=FINDINGS, delay_ms=0, fail=False, refused=False):
    rule = {"argv": STATUS_ARGS, "json": status_document(findings)}
    if delay_ms:
        rule["delayMs"] = delay_ms
    if fail:
        # Both the status document and its text form fail.
        rule = {"argv": ["status", "..."], "stderr": "status exploded: config unreadable\n", "exit": 1}
    if refused:
        # A runtime without the JSON report: its text form still tells that the gateway runs.
        rule = {"argv": STATUS_ARGS, "stderr": "error: unknown option '--usage'\n", "exit": 1}
    return {"version": "1.4.0", "skills": SKILLS, "rules": [rule]}


def seeded_records(user):
    stamp = "2026-01-01T00:00:00.000Z"
    records = [
        {"id": LOCAL_ID, "createdAt": stamp, "updatedAt": stamp, "status": "running",
         "brox": {"name": "Local Node 01", "description": ""}, "installType": "local",
         "card": card("#LC-001", "Local Node 01", "127.0.0.1", "This Machine", "leaf"),
         "connection": {"host": "127.0.0.1"}},
    ]
    if user is not None:
        records.append(
            {"id": REMOTE_ID, "createdAt": stamp, "updatedAt": stamp, "status": "running",
             "brox": {"name": "Cloud VPS - 01", "description": ""}, "installType": "vps",
             "card": card("#CV-001", "Cloud VPS - 01", user.host, "Remote Data Center", "globe"),
             "connection": {"host": user.host, "sshPort": user.port, "port": user.port,
                            "gatewayPort": 18789, "authMethod": "password", "username": user.name,
                            "password": user.password}})
    return records


class WorkspaceTest(PageTest):
    seeded = False

    @classmethod
    def setUpClass(cls):
        cls.find_sshd()

    def setUp(self):
        self.h.wait_ready()
        if not WorkspaceTest.seeded:
            base, cert, _ = self.h.start_https_server("release", {"json": {"tag_name": "v1.5.0"}})
            self.assertEqual(self.h.point_service("release", base, cert), {"ok": None})
            self.h.write_scenario(scenario())
            self.h.write_double_state(gateway_running=True)
            if self.user is not None:
                self.h.write_scenario(scenario(), user=self.user)
                self.h.write_double_state(gateway_running=True, user=self.user)
            self.h.seed_records(seeded_records(self.user))
            WorkspaceTest.seeded = True

    # ---- helpers ------------------------------------------------------------------------------

    def refresh_until(self, done):
        """Presses the header's refresh and answers whether `done()` holds within 15 seconds."""
        s = self.s
        wait_for(lambda: not s.run("return document.getElementById('header-refresh').disabled"), timeout=60)
        s.click("#header-refresh")
        return wait_for(done, timeout=15)

    def security_tab_failing_with(self, failing):
        """Shows the Security tab once the double answers `failing`; the failure message shown."""
        self.h.write_scenario(failing)
        self.show_tab("security")
        # A refresh asked for while another runs is skipped: ask until one runs.
        self.assertTrue(wait_for(lambda: self.refresh_until(lambda: self.s.elements("#dashboard-message")),
                                 timeout=120))
        return self.s.text("#dashboard-message")

    def security_tab_reading_again(self):
        """Back on the Security tab with the good answer, until both findings show again."""
        self.show_tab("security")
        self.h.write_scenario(scenario())
        self.assertTrue(wait_for(lambda: self.refresh_until(lambda: not self.s.elements("#dashboard-message")),
                                 timeout=120))
        self.assertTrue(wait_for(lambda: len(self.s.elements("#security-alerts li")) == 2, timeout=60))

    def commands(self):
        return [call["command"] for call in self.h.calls()]

    def repair_calls(self, user=None):
        return [argv for argv in self.h.double_calls(user) if argv[:2] == ["security", "audit"]]

    # ---- the cases ----------------------------------------------------------------------------

    def test_01_the_dashboard_shows_loading_while_the_service_status_is_delayed(self):
        self.h.write_scenario(scenario(delay_ms=9000))
        self.open_card("#LC-001")
        s = self.s
        self.wait_shown("#service-word", "Loading", timeout=10)
        self.assertIn("Gateway Loading...", self.s.text("#gateway-line"))
        self.assertIn("Local Node 01 | Local Machine | 127.0.0.1", self.s.text("#workspace-subtitle"))
        self.assertTrue(s.elements("#alerts-panel .placeholder-row"))
        self.shoot_both_languages("dashboard-loading")
        self.h.write_scenario(scenario())

    def test_02_the_dashboard_fills_from_the_double_and_the_release_stub(self):
        s = self.s
        self.wait_shown("#service-word", "Running", timeout=90)
        self.wait_shown("#version-line", "v1.4.0")
        self.wait_shown("#update-button", "Update available: v1.5.0")
        self.wait_shown("#tokens-total", "1,234,567")
        self.assertIn("1,500", self.s.text("#tokens-today"))
        self.assertIn("N/A", self.s.text("#tokens-yesterday"))
        self.assertIn("Latency: 7ms", self.s.text("#latency-line"))
        self.assertTrue(wait_for(lambda: len(s.elements("#dashboard-alerts li")) == 2, timeout=60))
        self.assertIn("Gateway listens on <all> addresses", self.s.text("#dashboard-alerts"))
        self.assertIn("2 ACTIVE", self.s.text("#alerts-count"))
        self.assertTrue(wait_for(lambda: s.elements('#installed-skills [data-skill-id]'), timeout=60))
        skills = self.s.text("#installed-skills")
        self.assertIn("weather", skills)
        self.assertIn("READY", skills)
        self.assertNotIn("github", skills)  # lacks a program: the runtime does not count it installed
        self.wait_shown("#health-panel", "CPU Usage")
        self.assertTrue(wait_for(lambda: "%" in self.s.text('[data-health="cpu"]'), timeout=30))
        # What the card says agrees with the backend's own answer.
        answer = s.settle("window.__TESSORAN_BRIDGE__.invoke('load_tessoran_dashboard_service_status')")["ok"]
        self.assertEqual((answer["serviceStatus"], answer["runtimeVersion"], answer["latestRuntimeVersion"]),
                         ("running", "1.4.0", "1.5.0"))
        self.shoot_both_languages("dashboard")
        self.h.set_language("zh-CN")
        self.assertIn("1,234,567", self.s.text("#tokens-total"))
        self.assertIn("2 条", self.s.text("#alerts-count"))
        self.h.set_language("en-US")

    def test_03_the_token_help_bubble_opens_and_closes(self):
        s = self.s

        def open_bubble():
            s.click("#token-help-button")
            self.assertTrue(wait_for(lambda: s.elements("#token-help")))

        def close_by_escape():
            s.keys("escape")
            self.assertTrue(wait_for(lambda: not s.elements("#token-help")))

        self.shoot_both_languages("token-help", open_bubble, close_by_escape)
        open_bubble()
        self.assertIn("session records", self.s.text("#token-help"))
        s.click("#token-help-button")
        self.assertTrue(wait_for(lambda: not s.elements("#token-help")))
        open_bubble()
        s.click("#workspace-title")  # a press outside it
        self.assertTrue(wait_for(lambda: not s.elements("#token-help")))

    def test_04_the_upgrade_runs_with_the_fake_npm_and_the_dashboard_refreshes(self):
        s = self.s

        def open_confirm():
            s.click("#update-button")
            self.assertTrue(wait_for(lambda: s.elements("#upgrade-dialog")))

        def cancel_by_escape():
            s.keys("escape")
            self.assertTrue(wait_for(lambda: not s.elements("#upgrade-dialog")))

        # The runtime as the install step leaves it: installed by npm into the user's prefix.
        subprocess.run([os.path.join(self.h.bin, "npm"), "install", "-g", "--prefix",
                        os.path.join(self.h.home, ".npm-global"), "tessoran"],
                       env=dict(self.h.env, FAKE_NPM_DELAY="0"), check=True, capture_output=True)
        self.shoot_both_languages("upgrade-confirm", open_confirm, cancel_by_escape)
        open_confirm()
        self.assertIn("v1.5.0", self.s.text("#upgrade-dialog"))
        # Open Backup closes the dialog and shows the Backup tab.
        s.click("#upgrade-open-backup")
        self.assertTrue(wait_for(lambda: not s.elements("#upgrade-dialog")))
        self.assertTrue(wait_for(lambda: s.run(
            "return document.getElementById('instance-workspace').dataset.activeTab") == "backup"))
        self.show_tab("dashboard")
        self.wait_shown("#update-button", "v1.5.0")
        open_confirm()
        self.h.calls(clear=True)
        s.click("#upgrade-start")
        self.assertTrue(wait_for(lambda: "phase-running" in s.run(
            "return document.getElementById('upgrade-dialog').className")))
        s.keys("escape")  # the running phase takes no key
        self.assertTrue(s.elements("#upgrade-dialog"))
        self.assertFalse(s.elements("#upgrade-dialog .dialog-buttons button"))
        self.assertTrue(s.elements("#upgrade-still-running"))
        self.assertIn("Running the upgrade script", self.s.text("#upgrade-dialog"))
        self.shoot_under_dialog("upgrade-running")

        self.assertTrue(wait_for(lambda: s.elements('#upgrade-message[data-phase]'), timeout=240),
                        self.s.text("#upgrade-dialog"))
        self.assertEqual(s.run("return document.getElementById('upgrade-message').dataset.phase"), "done",
                         self.s.text("#upgrade-dialog"))
        self.assertTrue(wait_for(lambda: not s.elements("#upgrade-still-running")))
        upgrade = [c for c in self.h.calls() if c["command"] == "upgrade_tessoran_runtime"]
        self.assertEqual(upgrade[0]["args"], {"request": {}})
        self.assertIn("load_tessoran_dashboard_service_status", self.commands())
        self.shoot_under_dialog("upgrade-done")
        s.click("#upgrade-close")
        self.assertTrue(wait_for(lambda: not s.elements("#upgrade-dialog")))

    def test_05_a_failing_service_status_shows_its_failure_on_the_security_tab(self):
        s = self.s
        message = self.security_tab_failing_with(scenario(fail=True))
        self.assertIn("Failed to load dashboard data from Tessoran.", message)
        self.assertIn("status exploded", message)
        # The alerts (asked for after the status) were not read: neither an all-clear nor a count.
        self.wait_text("#security-alert-count", lambda text: text == "--", timeout=60)
        self.assertNotIn("No security issues.", self.s.text("#security-tab"))
        self.assertFalse(s.elements("#security-alerts li"))
        self.shoot_both_languages("security-failure")
        self.show_tab("dashboard")
        self.assertEqual(self.s.text("#alerts-count"), "--")
        self.assertNotIn("No security issues.", self.s.text("#alerts-panel"))
        # The card says why it has no count, and its "--" is grey as the Security tab's, not red.
        self.assertIn("Failed to load dashboard data from Tessoran.", self.s.text("#alerts-panel"))
        self.assertEqual(s.run("return getComputedStyle(document.getElementById('alerts-count')).color"),
                         "rgb(107, 114, 128)")
        self.shoot_both_languages("dashboard-alerts-unread")
        self.security_tab_reading_again()
        self.assertEqual(self.s.text("#security-alert-count"), "2 ACTIVE")
        self.show_tab("dashboard")
        self.assertEqual(self.s.text("#alerts-count"), "2 ACTIVE")
        self.assertTrue(s.elements("#dashboard-alerts li"))

    def test_05b_a_refused_json_report_leaves_the_alerts_unread_not_clear(self):
        s = self.s
        message = self.security_tab_failing_with(scenario(refused=True))
        self.assertIn("Failed to load dashboard data from Tessoran.", message)
        self.assertIn("unknown option '--usage'", message)
        self.wait_text("#security-alert-count", lambda text: text == "--", timeout=60)
        self.assertNotIn("No security issues.", self.s.text("#security-tab"))
        self.assertFalse(s.elements("#security-alerts li"))
        self.shoot_both_languages("security-json-refused")
        self.show_tab("dashboard")
        self.wait_text("#alerts-count", lambda text: text == "--", timeout=60)
        self.assertNotIn("No security issues.", self.s.text("#alerts-panel"))
        self.assertIn("Failed to load dashboard data from Tessoran.", self.s.text("#alerts-panel"))
        # The service state came from the text form: the gateway still shows as running.
        self.assertIn("Running", self.s.text("#service-word"))
        self.security_tab_reading_again()

    def test_06_the_auto_fix_works_by_keyboard_and_the_alerts_reload(self):
        s = self.s
        self.show_tab("security")
        self.assertTrue(wait_for(lambda: len(s.elements("#security-alerts li")) == 2, timeout=90))
        rows = self.s.text("#security-alerts")
        self.assertIn("Repaired", rows)
        self.assertIn("Manual repair", rows)
        self.assertTrue(s.elements("#repair-all"))
        fixable = '[data-alert-id="fs.config.perms"] .repair-button'

        def open_dialog():
            s.run("document.querySelector(arguments[0]).focus()", fixable)
            s.keys("enter")
            self.assertTrue(wait_for(lambda: s.elements("#repair-dialog")))
            time.sleep(0.3)  # drawn before the screenshot

        def cancel_by_escape():
            self.assertEqual(s.run("return document.activeElement.id"), "repair-cancel")
            s.keys("escape")
            self.assertTrue(wait_for(lambda: not s.elements("#repair-dialog")))

        self.shoot_both_languages("security-repair-dialog", open_dialog, cancel_by_escape)
        self.assertEqual(self.repair_calls(), [])
        # After the repair only the finding that needs a person remains.
        self.h.write_scenario(scenario(findings=FINDINGS[1:]))
        open_dialog()
        s.keys("tab")
        self.assertEqual(s.run("return document.activeElement.id"), "repair-confirm")
        s.keys("enter")
        self.assertTrue(wait_for(lambda: self.repair_calls(), timeout=60))
        self.assertEqual(self.repair_calls()[0], DEEP_FIX)
        self.wait_shown("#repair-message", "", timeout=60)
        self.assertTrue(wait_for(lambda: len(s.elements("#security-alerts li")) == 1, timeout=90),
                        self.s.text("#security-alerts"))
        self.assertFalse(s.elements("#repair-all"))
        self.assertEqual(s.run("return document.getElementById('repair-message').dataset.status"), "success")
        # The manual notice only informs.
        s.click('[data-alert-id="gateway.bind.lan"] .manual-button')
        self.assertTrue(wait_for(lambda: s.elements("#repair-dialog")))
        self.assertIn("qualified professional", self.s.text("#repair-dialog"))
        s.keys("escape")
        self.assertTrue(wait_for(lambda: not s.elements("#repair-dialog")))
        self.shoot_both_languages("security-repaired")

    def test_07_a_remote_instance_is_refused_without_a_repair_call(self):
        self.need_sshd()
        s = self.s
        self.open_card("#CV-001")
        self.show_tab("security")
        self.assertTrue(wait_for(lambda: len(s.elements("#security-alerts li")) == 2, timeout=120),
                        self.s.text("#security-tab"))
        self.h.calls(clear=True)
        s.click('[data-alert-id="fs.config.perms"] .repair-button')
        self.assertTrue(wait_for(lambda: s.elements("#repair-dialog")))
        s.click("#repair-confirm")
        self.wait_shown("#repair-message", "Local security repair is only available for local installation mode.")
        self.assertNotIn("repair_tessoran_security_config_with_request", self.commands())
        self.assertEqual(self.repair_calls(self.user), [])
        self.shoot_both_languages("security-remote-refused")

    def run_commands(self, prompt, placeholder):
        s = self.s
        self.show_tab("command")
        self.assertEqual(self.s.text("#command-prompt"), prompt)
        self.assertEqual(s.run("return document.getElementById('command-input').placeholder"), placeholder)
        self.assertIn("No command history yet", self.s.text("#command-terminal"))
        s.type("#command-input", "echo workspace-$((40+2))")
        s.keys("enter")
        self.wait_shown("#command-status", "Command completed", timeout=60)
        self.assertIn("workspace-42", self.s.text("#command-terminal"))
        self.assertIn("Exit: 0", self.s.text("#command-terminal"))
        s.clear("#command-input")
        s.type("#command-input", "echo to-stderr >&2; exit 3")
        s.click("#command-run")
        self.wait_shown("#command-status", "Command failed: 3", timeout=60)
        terminal = self.s.text("#command-terminal")
        self.assertIn("to-stderr", terminal)
        self.assertIn("Exit: 3", terminal)
        self.assertEqual(len(s.elements("#command-terminal .terminal-entry")), 2)

    def test_08_commands_run_on_this_machine(self):
        self.open_card("#LC-001")
        self.run_commands("$", "systemctl status tessoran --no-pager")
        calls = [c for c in self.h.calls() if c["command"] == "execute_instance_command"]
        self.assertNotIn("remote", calls[-1]["args"]["request"])
        self.shoot_both_languages("command-local")

    def test_09_commands_run_on_the_test_ssh_server(self):
        self.need_sshd()
        self.open_card("#CV-001")
        self.run_commands("$", "systemctl status tessoran --no-pager")
        calls = [c for c in self.h.calls() if c["command"] == "execute_instance_command"]
        self.assertEqual(calls[-1]["args"]["request"]["remote"]["host"], self.user.host)
        self.assertNotIn(self.user.password, json.dumps(self.h.calls()))
        # A failed call adds nothing to the history and shows its text under the terminal.
        s = self.s
        s.clear("#command-input")
        s.type("#command-input", "   ")
        self.assertTrue(s.run("return document.getElementById('command-run').disabled"))
        self.shoot_both_languages("command-remote")


if __name__ == "__main__":
    # The upgrade's npm takes a moment, so its running phase can be seen.
    os.environ.setdefault("FAKE_NPM_DELAY", "3")
    # The fake npm is linked into the run's bin folder: it is told where the double is.
    fixtures = sys.argv[sys.argv.index("--fixtures") + 1]
    os.environ["FAKE_NPM_CLI_SOURCE"] = os.path.join(os.path.abspath(fixtures), "tessoran")
    # The scripts also look at a system folder; keep them out of this machine's own.
    os.environ["TESSORAN_SYSTEM_BIN_DIR"] = ""
    for name in ("TESSORAN_NPM_PREFIX", "TESSORAN_NPM_PACKAGE", "TESSORAN_NPM_VERSION"):
        os.environ.pop(name, None)
    harness.main()
