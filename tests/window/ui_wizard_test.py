#!/usr/bin/env python3
"""The add-instance wizard in the real window against the real backend: a real install on this
machine with the fake npm, the already-installed ending with its configuration sync, installs on
the test SSH server by password and by key, a start the backend refuses, and a second local
wizard with its native questions.

Runs in a network namespace of its own (the runtime preparation needs the double's gateway on its
fixed port). One program run for the file; the cases build on one another in their numbered order.
"""

import glob
import json
import os
import pwd
import shutil
import subprocess
import tempfile

import harness
from harness import PageTest, Session, free_port, wait_for

# The step scripts must stay out of this machine's own folders and package manager.
os.environ.update({
    "TESSORAN_SYSTEM_BIN_DIR": "",
    "TESSORAN_SKIP_SYSTEM_PACKAGES": "1",
    "TESSORAN_GATEWAY_WAIT_SECONDS": "20",
})

# The fake npm is linked into the run's bin folder: it is told where the CLI double is.
os.environ["FAKE_NPM_CLI_SOURCE"] = os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "fixtures", "tessoran"))

RECORDS_KEY = "tessoran.instanceRecords.v1"
INSTALL_TIMEOUT = 180

CONFIG = {
    "agents": {"defaults": {"model": {"primary": "anthropic/claude-sonnet-4-5"},
                            "models": {"anthropic/claude-sonnet-4-5": {}}}},
    "models": {"providers": {"anthropic": {"apiKey": "sk-ant-window-test",
                                           "models": [{"id": "claude-sonnet-4-5"}]}}},
    "channels": {"telegram": {"enabled": True, "botToken": "123456:window-test"}},
    "tools": {"web": {"search": {"provider": "tavily", "tavily": {"apiKey": "tvly-window-test"}}}},
}


class WizardTest(PageTest):
    @classmethod
    def setUpClass(cls):
        cls.find_sshd()

    def setUp(self):
        self.h.wait_ready()
        # A case that failed half-way may have left the wizard open over the page.
        if self.s.elements("#wizard-close"):
            self.s.click("#wizard-close")
            wait_for(lambda: not self.s.elements("#add-instance-wizard"), timeout=5)

    # ---- helpers ------------------------------------------------------------------------------

    def records(self):
        return json.loads(self.h.storage(RECORDS_KEY) or "[]")

    def first_record(self, card_id, **expected):
        """The first stored record once it is the one of that card (the list is saved shortly
        after a change) and holds the expected top-level values."""
        def ready():
            records = self.records()
            if not records or records[0].get("card", {}).get("id") != card_id:
                return None
            if any(records[0].get(key) != value for key, value in expected.items()):
                return None
            return records[0]
        record = wait_for(ready, timeout=10)
        self.assertTrue(record, f"no stored record of {card_id} first: {self.records()}")
        return record

    def step(self):
        return self.s.run("const c = document.querySelector('.wizard-content');"
                          " return c ? Number(c.dataset.step) : null")

    def wait_step(self, step):
        self.assertTrue(wait_for(lambda: self.step() == step, timeout=10), f"the wizard never showed step {step}")

    def tasks(self):
        return self.s.run("return [...document.querySelectorAll('#wizard-tasks li')].map(li => li.dataset.status)")

    def continue_enabled(self):
        return self.s.run("const b = document.getElementById('wizard-continue'); return !!b && !b.disabled")

    def log_text(self):
        return self.s.text("#wizard-log")

    def shoot(self, name, check=lambda: None):
        self.shoot_under_dialog("wizard-" + name, check)

    def assert_log_end_shown(self):
        """The install log shows its last line, whole, at the window's size now."""
        box, last, end = self.s.run(
            "const box = document.getElementById('wizard-log');"
            "const r = e => { const b = e.getBoundingClientRect(); return [b.top, b.bottom]; };"
            "const inner = r(box);"
            "return [[inner[0] + box.clientTop, inner[0] + box.clientTop + box.clientHeight], r(box.lastElementChild),"
            "        box.scrollTop + box.clientHeight - box.scrollHeight];")
        size = self.s.run("return innerWidth + ' x ' + innerHeight")
        self.assertGreaterEqual(end, -2, f"the install log is not scrolled to its end at {size}")
        self.assertTrue(box[0] - 0.5 <= last[0] and last[1] <= box[1] + 0.5,
                        f"the install log's last line ({last}) lies outside its box ({box}) at {size}")

    def strip_in_view_below_a_scrolled_step(self):
        """At the window's minimum: whether the step scrolls, and, scrolled to its end, the step
        strip still shows above it inside the wizard."""
        self.h.resize(harness.MINIMUM_SIZE)
        try:
            return self.s.run(
                "const body = document.querySelector('.wizard-step-body');"
                "const scrolls = body.scrollHeight > body.clientHeight;"
                "body.scrollTop = body.scrollHeight;"
                "const strip = document.querySelector('.wizard-strip').getBoundingClientRect();"
                "const wizard = document.getElementById('add-instance-wizard').getBoundingClientRect();"
                "const shown = strip.top >= wizard.top && strip.bottom <= body.getBoundingClientRect().top;"
                "body.scrollTop = 0;"
                "return [scrolls, shown];")
        finally:
            self.h.resize(harness.TEST_SIZE)

    def open_wizard(self):
        s = self.s
        s.click("#add-instance-button" if s.elements("#add-instance-button") else "#add-instance-card")
        self.assertTrue(wait_for(lambda: s.elements("#add-instance-wizard"), timeout=15))
        self.wait_step(0)

    def press_continue(self):
        self.assertTrue(wait_for(self.continue_enabled, timeout=10), "Continue stayed disabled")
        self.s.click("#wizard-continue")

    def choose_server(self, user, by_key):
        s = self.s
        s.click("#wizard-type-vps")
        self.fill("#wizard-host", user.host)
        self.fill("#wizard-ssh-port", str(user.port))
        s.run("const sel = document.getElementById('wizard-auth-method');"
              "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(sel, arguments[0]);"
              "sel.dispatchEvent(new Event('change', {bubbles: true}));", "ssh" if by_key else "password")
        self.fill("#wizard-username", user.name)
        if by_key:
            self.fill("#wizard-private-key", user.key)
        else:
            self.fill("#wizard-password", user.password)

    def wait_install_end(self):
        ended = wait_for(lambda: self.s.run(
            "const i = document.querySelector('.wizard-install'); return i && i.dataset.status") in ("done", "error"),
            timeout=INSTALL_TIMEOUT)
        self.assertTrue(ended, "the install never ended:\n" + self.log_text())
        return self.s.run("return document.querySelector('.wizard-install').dataset.status")

    def finish_from_install_through_steps(self):
        """Continue through steps 3 to 7 (screenshots of each) and Finish."""
        for step in (3, 4, 5, 6, 7):
            self.press_continue()
            self.wait_step(step)
        self.s.click("#wizard-continue")

    def staging_folders(self, user):
        """The user's install staging folders (other test runs on this machine make their own)."""
        uid = pwd.getpwnam(user.name).pw_uid
        found = set()
        for path in glob.glob("/tmp/tessoran-studio-install-*"):
            try:
                if os.lstat(path).st_uid == uid:
                    found.add(path)
            except FileNotFoundError:
                pass
        return found

    def give_fake_npm(self, user):
        """The test user gets the fake npm first on PATH and settings that keep the steps off the
        system's package manager and folders (bash reads ~/.bashrc for an SSH command)."""
        fake_bin = os.path.join(user.home, "fake-bin")
        os.makedirs(fake_bin, exist_ok=True)
        shutil.copy(os.path.join(self.h.args.fixtures, "fake-npm", "npm"), os.path.join(fake_bin, "npm"))
        shutil.copy(os.path.join(self.h.args.fixtures, "tessoran"), os.path.join(fake_bin, "cli-double"))
        os.makedirs(os.path.join(user.home, "sysbin"), exist_ok=True)
        with open(os.path.join(user.home, ".bashrc"), "w", encoding="utf-8") as f:
            f.write('export PATH="$HOME/fake-bin:$PATH" TESSORAN_SKIP_SYSTEM_PACKAGES=1 '
                    'TESSORAN_SYSTEM_BIN_DIR="$HOME/sysbin" TESSORAN_GATEWAY_WAIT_SECONDS=20 '
                    'FAKE_NPM_CLI_SOURCE="$HOME/fake-bin/cli-double"\n')
        self.h.write_scenario({"gatewayListen": True}, user=user)
        subprocess.run(["chown", "-R", f"{user.name}:{user.name}", fake_bin, os.path.join(user.home, "sysbin"),
                        os.path.join(user.home, ".bashrc")], check=True)

    def reset_home(self, user, extra=()):
        for name in (".npm-global", ".tessoran", ".tessoran-double", ".bashrc", "fake-bin", "sysbin",
                     ".npmrc", *extra):
            path = os.path.join(user.home, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path, ignore_errors=True)
            elif os.path.lexists(path):
                os.remove(path)

    # ---- the cases ----------------------------------------------------------------------------

    def test_01_a_new_user_installs_on_this_machine_and_finishes(self):
        s = self.s
        # No runtime on this machine yet: only the fake npm, which installs the CLI double.
        os.remove(os.path.join(self.h.bin, "tessoran"))
        self.h.write_scenario({"gatewayListen": True})
        self.open_wizard()
        self.assertEqual(s.run("return document.activeElement.id"), "wizard-name")
        self.shoot("step0")
        s.keys("escape")
        self.assertTrue(s.elements("#add-instance-wizard"), "Escape closed the wizard")
        self.fill("#wizard-name", "Window Lab")
        s.keys("enter")
        self.wait_step(1)
        self.assertTrue(wait_for(lambda: "Reading local" not in s.text("#wizard-system-info"), timeout=10))
        self.shoot("step1-local")
        s.click("#wizard-type-vps")
        s.run("const sel = document.getElementById('wizard-auth-method');"
              "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(sel, 'ssh');"
              "sel.dispatchEvent(new Event('change', {bubbles: true}));")
        self.fill("#wizard-private-key", "not a key")
        self.assertEqual(s.run("return document.getElementById('wizard-key-toggle').getAttribute('aria-pressed')"), "false")
        self.shoot("step1-server")
        s.click("#wizard-type-local")

        self.press_continue()
        self.wait_step(2)
        self.assertTrue(wait_for(lambda: "Installation task started" in self.log_text(), timeout=20), self.log_text())
        self.assertTrue(wait_for(lambda: self.tasks()[:2] == ["done", "done"], timeout=60), self.log_text())
        self.assertRegex(s.text("#wizard-continue"), r"^Installing\.{1,3}$")
        self.assertTrue(s.run("return document.getElementById('wizard-back').disabled"))
        self.shoot("install-running", self.assert_log_end_shown)
        self.assertEqual(self.wait_install_end(), "done", self.log_text())
        self.assertEqual(self.tasks(), ["done"] * 6)
        log = self.log_text()
        self.assertIn("Install completed successfully", log)
        self.assertGreater(len(s.elements("#wizard-log .log-line")), 8)
        self.assertFalse(s.elements("#wizard-already-installed"))
        self.shoot("step2-done", self.assert_log_end_shown)
        self.assertTrue(os.path.exists(os.path.join(self.h.home, ".npm-global", "bin", "tessoran")))

        for step, name in ((3, "step3"), (4, "step4"), (5, "step5"), (6, "step6"), (7, "step7")):
            self.press_continue()
            self.wait_step(step)
            self.shoot(name)
        self.assertEqual(self.strip_in_view_below_a_scrolled_step(), [True, True])
        self.fill("#wizard-role-name", "Researcher")
        self.assertEqual(s.text("#wizard-continue"), "Finish")
        s.click("#wizard-continue")
        self.assertTrue(wait_for(lambda: not s.elements("#add-instance-wizard"), timeout=10))
        self.assertTrue(wait_for(lambda: s.elements('#instance-workspace[data-card-id="#LC-001"]'), timeout=10))
        records = [self.first_record("#LC-001")]
        self.assertEqual(records[0]["brox"]["name"], "Window Lab")
        self.assertEqual(records[0]["agents"][0]["appellation"], "Researcher")
        self.assertEqual([t["status"] for t in records[0]["install"]["tasks"]], ["done"] * 6)

    def test_02_a_second_local_wizard_finds_the_runtime_syncs_and_asks_before_renaming(self):
        s = self.s
        if not self.records():
            self.skipTest("needs the local record of test 01")
        before = self.records()[0]
        config = os.path.join(self.h.home, ".tessoran", "tessoran.json")
        os.makedirs(os.path.dirname(config), exist_ok=True)
        with open(config, "w", encoding="utf-8") as f:
            json.dump(CONFIG, f)
        s.click("#nav-instances")
        self.open_wizard()
        self.fill("#wizard-name", "Renamed Lab")
        self.press_continue()
        self.wait_step(1)
        self.press_continue()
        self.wait_step(2)
        self.assertEqual(self.wait_install_end(), "done", self.log_text())
        self.assertTrue(wait_for(lambda: s.elements("#wizard-sync-message"), timeout=30), self.log_text())
        self.assertTrue(wait_for(lambda: "Existing Tessoran configuration synced." in s.text("#wizard-already-installed"),
                                 timeout=30), s.text("#wizard-already-installed"))
        self.assertIn("This machine already has Tessoran installed", s.text("#wizard-already-installed"))
        self.shoot("already-installed")
        self.assertEqual(s.text("#wizard-continue"), "Continue →")
        s.click("#wizard-continue")
        # The native questions: the message box, then the rename confirmation, answered Cancel.
        self.assertTrue(wait_for(lambda: self._alert_text(), timeout=10))
        self.assertIn("A local brox instance already exists", self._alert_text())
        s.accept_alert()
        self.assertTrue(wait_for(lambda: self._alert_text(), timeout=10))
        question = self._alert_text()
        self.assertIn('A local brox named "Window Lab" already exists.', question)
        self.assertIn('rename it to "Renamed Lab"', question)
        s.dismiss_alert()
        self.assertTrue(wait_for(lambda: not s.elements("#add-instance-wizard"), timeout=10))
        record = self.first_record(before["card"]["id"], installType="local")
        self.assertTrue(wait_for(lambda: self.records()[0]["install"]["currentStep"] == 2, timeout=10))
        record = self.records()[0]
        self.assertEqual(len([r for r in self.records() if r["installType"] == "local"]), 1)
        self.assertEqual((record["id"], record["card"]["id"], record["createdAt"]),
                         (before["id"], before["card"]["id"], before["createdAt"]))
        self.assertEqual(record["card"]["title"], "Window Lab")
        self.assertEqual(record["install"]["currentStep"], 2)
        # The record follows the runtime's configuration file.
        self.assertEqual(record["models"]["provider"], "anthropic")
        self.assertEqual(record["models"]["selectedModelIds"], ["claude-sonnet-4-5"])
        self.assertEqual(record["channel"]["provider"], "telegram")
        self.assertEqual(record["tools"]["provider"], "tavily")
        self.assertNotIn("123456:window-test", self.h.storage(RECORDS_KEY))
        self.assertNotIn("sk-ant-window-test", self.h.storage(RECORDS_KEY))

    def test_03_a_cloud_server_without_the_runtime_installs_by_password(self):
        self.need_sshd()
        s = self.s
        user = self.users["bare"]
        self.reset_home(user, (".local", ".profile"))
        self.give_fake_npm(user)
        staging_before = self.staging_folders(user)
        try:
            s.click("#nav-instances")
            self.open_wizard()
            self.fill("#wizard-name", "Window Cloud")
            self.press_continue()
            self.wait_step(1)
            self.choose_server(user, by_key=False)
            self.press_continue()
            self.wait_step(2)
            self.assertEqual(self.wait_install_end(), "done", self.log_text())
            self.assertEqual(self.tasks(), ["done"] * 6)
            self.assertFalse(s.elements("#wizard-already-installed"))
            calls = self.h.calls()
            start = next(c for c in calls if c["command"] == "start_remote_install")
            self.assertEqual(start["args"]["request"]["targetOs"], "linux")
            self.assertEqual(start["args"]["request"]["password"], "***")
            self.assertNotIn("sshPrivateKey", start["args"]["request"])
            self.finish_from_install_through_steps()
            self.assertTrue(wait_for(lambda: s.elements('#instance-workspace[data-card-id="#CV-001"]'), timeout=10))
            record = self.first_record("#CV-001")
            self.assertEqual(record["card"]["ip"], user.host)
            self.assertEqual(record["connection"]["username"], user.name)
            self.assertNotIn("password", record["connection"])
            self.assertEqual(self.staging_folders(user) - staging_before, set())
            self.assertTrue(os.path.exists(os.path.join(user.home, ".npm-global", "bin", "tessoran")))
        finally:
            self.reset_home(user, (".local", ".profile"))

    def test_04_a_cloud_server_with_the_runtime_ends_already_installed_and_syncs_over_ssh(self):
        self.need_sshd()
        s = self.s
        user = self.users["cli"]
        config = os.path.join(user.home, ".tessoran", "tessoran.json")
        harness.write_json(config, CONFIG, owner=user.name)
        staging_before = self.staging_folders(user)
        try:
            s.click("#nav-instances")
            self.open_wizard()
            self.press_continue()
            self.wait_step(1)
            self.choose_server(user, by_key=True)
            self.press_continue()
            self.wait_step(2)
            self.assertEqual(self.wait_install_end(), "done", self.log_text())
            self.assertTrue(wait_for(lambda: "Existing Tessoran configuration synced."
                                     in (s.elements("#wizard-sync-message") and s.text("#wizard-sync-message") or ""),
                                     timeout=60), self.log_text())
            note = s.text("#wizard-already-installed")
            self.assertIn(f"Cloud server ({user.host}) already has Tessoran installed", note)
            self.shoot("already-installed-server")
            commands = [c["command"] for c in self.h.calls()]
            self.assertIn("load_tessoran_remote_setup_snapshot", commands)
            s.click("#wizard-continue")
            self.assertTrue(wait_for(lambda: not s.elements("#add-instance-wizard"), timeout=10))
            record = self.first_record("#CV-002")
            self.assertEqual(record["connection"]["authMethod"], "ssh")
            self.assertEqual(record["models"]["provider"], "anthropic")
            self.assertEqual(record["channel"]["provider"], "telegram")
            self.assertNotIn("password", record["connection"])
            self.assertEqual(self.staging_folders(user) - staging_before, set())
        finally:
            shutil.rmtree(os.path.dirname(config), ignore_errors=True)

    def test_06_a_start_the_backend_refuses_shows_its_text_and_back_starts_again(self):
        # A second program run whose resource folder holds no step scripts.
        empty = tempfile.mkdtemp(prefix="no-scripts-", dir=self.h.work)
        env = dict(self.h.env, TESSORAN_STUDIO_RESOURCES=empty)
        port = free_port()
        self.h.start_child([self.h.args.driver, f"--port={port}"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        base = f"http://127.0.0.1:{port}"
        self.assertTrue(wait_for(lambda: harness._accepts(port), timeout=15))
        main_session = self.h.session
        self.h.session = Session(base, self.h.args.program)
        try:
            self.h.wait_ready()
            s = self.s
            self.open_wizard()
            self.press_continue()
            self.wait_step(1)
            self.press_continue()
            self.wait_step(2)
            self.assertTrue(wait_for(lambda: self.s.run(
                "return document.querySelector('.wizard-install').dataset.status") == "error", timeout=20))
            lines = s.run("return [...document.querySelectorAll('#wizard-log .log-line')]"
                          ".map(l => [l.className, l.textContent])")
            self.assertEqual(len(lines), 2, lines)
            self.assertIn("Unable to start installation. Please check your environment and retry.", lines[0][1])
            self.assertIn("tone-warn", lines[1][0])
            self.assertIn("install", lines[1][1].lower())
            self.assertFalse(self.continue_enabled())
            self.assertEqual(s.text("#wizard-progress-value"), "96%")
            self.shoot("start-refused")
            self.h.calls(clear=True)
            s.click("#wizard-back")
            self.wait_step(1)
            self.press_continue()
            self.wait_step(2)
            self.assertTrue(wait_for(lambda: [c["command"] for c in self.h.calls()].count("start_install") == 1,
                                     timeout=10))
        finally:
            try:
                self.h.session.close()
            finally:
                self.h.session = main_session

    def test_05_the_cards_are_still_there_after_a_restart(self):
        if not self.records():
            self.skipTest("needs the records of the cases before")
        expected = [r["card"]["id"] for r in self.records()]
        self.h.restart()
        cards = self.s.run("return [...document.querySelectorAll('#instance-cards article')].map(a => a.dataset.cardId)")
        self.assertEqual(cards, expected)

    def _alert_text(self):
        try:
            return self.s.alert_text()
        except harness.WebDriverError:
            return None


if __name__ == "__main__":
    harness.main()
