#!/usr/bin/env python3
"""The Backup and Uninstall tabs in the real window against the real backend: on this machine a
backup of chosen components made by the real backup script, its row and contents, a restore of
some of them and the delete; on the test SSH server a backup that lies both on the host and in
its mirror here, listed as two rows; the uninstall of the runtime CLI double installed by the fake
npm, its progress and the keep-or-delete question, kept once and deleted (with its secrets) once.

One program run for the file; the cases build on one another in their numbered order.
"""

import json
import os
import subprocess

import harness
from harness import PageTest, card, wait_for

LOCAL_ID = "rec-local"
REMOTE_ID = "rec-remote"
SECOND_ID = "rec-second"
RECORDS_KEY = "tessoran.instanceRecords.v1"
AGENTS_TEXT = "# the agents file as it was backed up\n"
TOKEN = "123456:window-test-bot-token"


def secret_key(record_id):
    return f"tessoran.instanceSecrets.{record_id}"


def local_record(record_id, card_id, name, channel=None):
    stamp = "2026-01-01T00:00:00.000Z"
    record = {"id": record_id, "createdAt": stamp, "updatedAt": stamp, "status": "running",
              "brox": {"name": name, "description": ""}, "installType": "local",
              "card": card(card_id, name, "127.0.0.1", "This Machine", "leaf"),
              "connection": {"host": "127.0.0.1"}}
    if channel:
        record["channel"] = channel
    return record


def remote_record(user):
    stamp = "2026-01-01T00:00:00.000Z"
    return {"id": REMOTE_ID, "createdAt": stamp, "updatedAt": stamp, "status": "running",
            "brox": {"name": "Cloud VPS - 01", "description": ""}, "installType": "vps",
            "card": card("#CV-001", "Cloud VPS - 01", user.host, "Remote Data Center", "globe"),
            "connection": {"host": user.host, "sshPort": user.port, "port": user.port,
                           "gatewayPort": 18789, "authMethod": "password", "username": user.name,
                           "password": user.password}}


def write_runtime_home(home, owner=None):
    """What the backup script finds to back up: the configuration and one workspace file."""
    files = {".tessoran/tessoran.json": json.dumps({"gateway": {"port": 18789}}),
             ".tessoran/workspace/AGENTS.md": AGENTS_TEXT}
    for name, text in files.items():
        path = os.path.join(home, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    if owner:
        subprocess.run(["chown", "-R", f"{owner}:{owner}", os.path.join(home, ".tessoran")], check=True)


class BackupUninstallTest(PageTest):
    seeded = False

    @classmethod
    def setUpClass(cls):
        cls.find_sshd()

    def setUp(self):
        self.h.wait_ready()
        if not BackupUninstallTest.seeded:
            # Installed before the program first looks for it: the folder it finds the CLI in
            # stays on the PATH of the scripts it runs, and must be one the uninstall empties.
            self.install_double_by_npm()
            self.h.write_double_state(gateway_running=True)
            write_runtime_home(self.h.home)
            records = [local_record(LOCAL_ID, "#LC-001", "Local Node 01")]
            if self.user is not None:
                self.h.write_double_state(gateway_running=True, user=self.user)
                write_runtime_home(self.user.home, owner=self.user.name)
                records.append(remote_record(self.user))
            self.h.seed_records(records)
            BackupUninstallTest.seeded = True

    # ---- helpers ------------------------------------------------------------------------------

    def rows(self):
        return self.s.run("return [...document.querySelectorAll('#backup-table tbody tr')]"
                          ".map(r => r.dataset.backupKey)")

    def row_css(self, key):
        return f'#backup-table tr[data-backup-key="{key}"]'

    def requests(self, command):
        return [call["args"]["request"] for call in self.h.calls() if call["command"] == command]

    def active_id(self):
        return self.s.run("return document.activeElement && document.activeElement.id")

    def untick(self, component):
        css = f'#backup-component-dialog input[data-component="{component}"]'
        if self.s.run("return document.querySelector(arguments[0]).checked", css):
            self.s.click(css)

    def local_folder(self):
        text = self.s.text("#backup-local-dir")
        return text.split(": ", 1)[1]

    def stored_record(self, record_id):
        records = json.loads(self.h.storage(RECORDS_KEY) or "[]")
        return next((record for record in records if record["id"] == record_id), None)

    def secret(self, record_id):
        return self.h.shell("secrets.get", {"key": secret_key(record_id)}).get("ok")

    def install_double_by_npm(self):
        """The runtime as the install step leaves it: installed by npm into the user's prefix, and
        nothing else on PATH, so that the uninstall can really remove it."""
        subprocess.run([os.path.join(self.h.args.fixtures, "fake-npm", "npm"), "install", "-g", "--prefix",
                        os.path.join(self.h.home, ".npm-global"), "tessoran"],
                       env=dict(self.h.env, FAKE_NPM_DELAY="0"), check=True, capture_output=True)
        link = os.path.join(self.h.bin, "tessoran")
        if os.path.lexists(link):
            os.remove(link)

    def npm_cli(self):
        return os.path.join(self.h.home, ".npm-global", "bin", "tessoran")

    # ---- the cases ----------------------------------------------------------------------------

    def test_01_a_backup_of_chosen_components_shows_its_row_and_contents(self):
        s = self.s
        self.open_card("#LC-001")
        self.show_tab("backup")
        self.wait_shown("#backup-none", "No backups yet.")
        self.wait_shown("#backup-local-dir", "Local backup directory: ")
        self.assertEqual(self.requests("list_tessoran_backups")[-1], {"backupScope": {"instanceId": LOCAL_ID}})
        self.assertFalse(s.elements("#backup-remote-dir"))
        self.shoot_both_languages("backup-empty")

        s.click("#backup-now")
        self.assertTrue(wait_for(lambda: s.elements("#backup-component-dialog")))
        self.assertTrue(s.run("return document.getElementById('backup-choice-all').checked"))
        self.shoot_under_dialog("backup-components")
        # Space on a focused box ticks it, as a click does.
        s.run("document.querySelector('#backup-component-dialog input[data-component=\"skills\"]').focus()")
        s.keys("space")
        self.assertFalse(s.run("return document.querySelector('#backup-component-dialog input[data-component=\"skills\"]').checked"))
        for component in ("sessions", "credentials"):
            self.untick(component)
        self.assertFalse(s.run("return document.getElementById('backup-choice-all').checked"))
        self.h.calls(clear=True)
        s.click("#backup-component-submit")
        self.assertTrue(wait_for(lambda: s.elements("#backup-progress-dialog")))
        self.assertTrue(wait_for(lambda: s.run(
            "const m = document.getElementById('backup-progress-message'); return m && m.dataset.state !== 'running'"),
            timeout=120))
        self.assertEqual(s.run("return document.getElementById('backup-progress-message').dataset.state"), "success",
                         s.text("#backup-progress-dialog"))
        self.assertIn("Backup completed successfully.", s.text("#backup-progress-message"))
        self.assertEqual(self.requests("create_tessoran_backup"),
                         [{"backupScope": {"instanceId": LOCAL_ID}, "components": ["config", "workspace"]}])
        self.shoot_under_dialog("backup-progress-done")
        s.keys("escape")  # an acknowledging Confirm once it has ended
        self.assertTrue(wait_for(lambda: not s.elements("#backup-progress-dialog")))

        self.assertTrue(wait_for(lambda: len(self.rows()) == 1, timeout=30))
        key = self.rows()[0]
        self.assertTrue(key.startswith("local:tessoran-backup-") and key.endswith(".tar.gz"), key)
        row = s.text(self.row_css(key))
        self.assertIn("Configuration Files", row)
        self.assertIn("Workspace", row)
        self.assertNotIn("Session Data", row)
        self.assertRegex(row, r"\d+(\.\d)? (B|KB)")
        self.assertRegex(row, r"\d{1,2}:\d{2}:\d{2}")
        self.assertEqual(s.text("#backup-count"), "1 backups")
        file_name = key.split(":", 1)[1]
        self.assertTrue(os.path.isfile(os.path.join(self.local_folder(), file_name)))
        self.assertTrue(self.local_folder().startswith(os.path.join(self.h.env["XDG_DATA_HOME"], "")))
        self.shoot_both_languages("backup-list")

    def test_02_restoring_some_components_brings_the_workspace_file_back(self):
        s = self.s
        agents = os.path.join(self.h.home, ".tessoran", "workspace", "AGENTS.md")
        config = os.path.join(self.h.home, ".tessoran", "tessoran.json")
        with open(agents, "w", encoding="utf-8") as f:
            f.write("changed since the backup\n")
        with open(config, "w", encoding="utf-8") as f:
            f.write('{"changed": true}')
        key = self.rows()[0]
        s.click(self.row_css(key) + " .backup-restore")
        self.assertTrue(wait_for(lambda: s.elements('#backup-component-dialog input[data-component="workspace"]'),
                                 timeout=30))
        self.assertIn(key.split(":", 1)[1], s.text("#backup-component-dialog"))
        offered = s.run("return [...document.querySelectorAll('#backup-component-dialog input[data-component]')]"
                        ".map(i => i.dataset.component)")
        self.assertEqual(offered, ["config", "workspace"])
        self.shoot_under_dialog("backup-restore-components")
        self.untick("config")
        s.click("#backup-component-submit")
        self.assertTrue(wait_for(lambda: s.elements("#backup-restore-confirm")))
        # A destructive confirmation: focus on Cancel, so Enter presses Cancel and restores nothing.
        self.assertEqual(self.active_id(), "backup-restore-cancel")
        self.shoot_under_dialog("backup-restore-confirm")
        self.h.calls(clear=True)
        s.keys("enter")
        self.assertTrue(wait_for(lambda: not s.elements("#backup-restore-confirm")))
        self.assertEqual(self.requests("restore_tessoran_backup"), [])
        s.click(self.row_css(key) + " .backup-restore")
        self.assertTrue(wait_for(lambda: s.elements('#backup-component-dialog input[data-component="config"]'),
                                 timeout=30))
        self.untick("config")
        s.click("#backup-component-submit")
        self.assertTrue(wait_for(lambda: s.elements("#backup-restore-confirm")))
        s.click("#backup-restore-confirm-button")
        self.assertTrue(wait_for(lambda: s.run(
            "const m = document.getElementById('backup-progress-message'); return m && m.dataset.state !== 'running'"),
            timeout=120))
        self.assertEqual(s.run("return document.getElementById('backup-progress-message').dataset.state"), "success",
                         s.text("#backup-progress-dialog"))
        self.assertEqual(self.requests("restore_tessoran_backup"),
                         [{"fileName": key.split(":", 1)[1], "backupScope": {"instanceId": LOCAL_ID},
                           "archiveSource": "local", "components": ["workspace"]}])
        s.click("#backup-progress-confirm")
        self.assertTrue(wait_for(lambda: not s.elements("#backup-progress-dialog")))
        with open(agents, encoding="utf-8") as f:
            self.assertEqual(f.read(), AGENTS_TEXT)
        with open(config, encoding="utf-8") as f:
            self.assertEqual(f.read(), '{"changed": true}')  # not chosen, not restored
        self.assertTrue(s.elements("#backup-operation-message"))

    def test_03_deleting_the_backup_removes_its_file_and_row(self):
        s = self.s
        key = self.rows()[0]
        path = os.path.join(self.local_folder(), key.split(":", 1)[1])

        def ask():
            s.click(self.row_css(key) + " .backup-delete")
            self.assertTrue(wait_for(lambda: s.elements("#backup-delete-confirm")))

        ask()
        self.assertEqual(self.active_id(), "backup-delete-cancel")
        self.assertIn(key.split(":", 1)[1], s.text("#backup-delete-confirm"))
        self.shoot_under_dialog("backup-delete-confirm")
        s.keys("escape")
        self.assertTrue(wait_for(lambda: not s.elements("#backup-delete-confirm")))
        self.assertTrue(os.path.exists(path))
        ask()
        self.h.calls(clear=True)
        s.click("#backup-delete-confirm-button")
        self.wait_shown("#backup-operation-message", "Backup deleted successfully.")
        self.assertTrue(wait_for(lambda: self.rows() == [] and s.elements("#backup-none"), timeout=30))
        self.assertFalse(os.path.exists(path))
        self.assertEqual(self.requests("delete_tessoran_backup"),
                         [{"fileName": key.split(":", 1)[1], "backupScope": {"instanceId": LOCAL_ID}}])

    def test_04_a_cloud_server_backup_lies_on_the_host_and_in_its_mirror_here(self):
        self.need_sshd()
        s = self.s
        self.open_card("#CV-001")
        self.h.calls(clear=True)
        self.show_tab("backup")
        self.wait_shown("#backup-remote-dir", "Remote backup directory: ~/.tessoran/backups")
        lists = self.requests("list_tessoran_backups")
        self.assertEqual(len(lists), 2, lists)
        self.assertIn({"backupScope": {"instanceId": REMOTE_ID}}, lists)
        self.assertTrue(any(request.get("remote", {}).get("host") == self.user.host for request in lists))
        self.assertNotIn(self.user.password, json.dumps(self.h.calls()))

        s.click("#backup-now")
        self.assertTrue(wait_for(lambda: s.elements("#backup-component-dialog")))
        s.click("#backup-choice-all")
        s.click('#backup-component-dialog input[data-component="config"]')
        s.click("#backup-component-submit")
        self.assertTrue(wait_for(lambda: s.run(
            "const m = document.getElementById('backup-progress-message'); return m && m.dataset.state !== 'running'"),
            timeout=180))
        self.assertEqual(s.run("return document.getElementById('backup-progress-message').dataset.state"), "success",
                         s.text("#backup-progress-dialog"))
        s.click("#backup-progress-confirm")
        # The archive on the host and its mirror here: two rows of one name, the local one first.
        self.assertTrue(wait_for(lambda: len(self.rows()) == 2, timeout=60), self.rows())
        local, remote = self.rows()
        self.assertTrue(local.startswith("local:") and remote.startswith("remote:"), (local, remote))
        self.assertEqual(local.split(":", 1)[1], remote.split(":", 1)[1])
        name = remote.split(":", 1)[1]
        self.assertTrue(os.path.isfile(os.path.join(self.user.home, ".tessoran", "backups", name)))
        self.assertIn("Remote", s.text(self.row_css(remote)))
        self.shoot_both_languages("backup-remote")

        # The mirror here is deleted without the host.
        s.click(self.row_css(local) + " .backup-delete")
        self.assertTrue(wait_for(lambda: s.elements("#backup-delete-confirm")))
        self.h.calls(clear=True)
        s.click("#backup-delete-confirm-button")
        self.assertTrue(wait_for(lambda: self.rows() == [remote], timeout=60), self.rows())
        self.assertEqual(self.requests("delete_tessoran_backup"),
                         [{"fileName": name, "backupScope": {"instanceId": REMOTE_ID}}])
        self.assertTrue(os.path.isfile(os.path.join(self.user.home, ".tessoran", "backups", name)))

    def test_05_uninstalling_shows_its_progress_then_keeping_the_record_returns_to_the_list(self):
        s = self.s
        self.install_double_by_npm()
        self.assertTrue(os.path.exists(self.npm_cli()))
        # A slow gateway stop keeps the progress on screen for a while.
        self.h.write_scenario({"rules": [{"argv": ["gateway", "stop"], "delayMs": 4000}]})
        self.open_card("#LC-001")
        self.show_tab("uninstall")
        self.wait_shown("#uninstall-target-name", "Local Node 01")
        self.assertEqual(s.text("#uninstall-target-type"), "Local Machine")
        self.assertEqual(s.text("#uninstall-target-host"), "127.0.0.1")
        self.shoot_both_languages("uninstall")

        s.click("#uninstall-button")
        self.assertTrue(wait_for(lambda: s.elements("#uninstall-confirm")))
        self.assertEqual(self.active_id(), "uninstall-cancel")
        self.shoot_under_dialog("uninstall-confirm")
        self.h.calls(clear=True)
        s.keys("enter")  # presses Cancel, where the focus is
        self.assertTrue(wait_for(lambda: not s.elements("#uninstall-confirm")))
        s.click("#uninstall-button")
        self.assertTrue(wait_for(lambda: s.elements("#uninstall-confirm")))
        s.click("#uninstall-confirm-button")
        self.assertTrue(wait_for(lambda: s.elements("#uninstall-progress-dialog")))
        s.keys("escape")  # nothing closes it while it runs
        self.assertTrue(s.elements("#uninstall-progress-dialog"))
        self.assertTrue(wait_for(lambda: int(s.text("#uninstall-percent").rstrip("%")) > 5, timeout=5))
        self.shoot_under_dialog("uninstall-progress")

        self.assertTrue(wait_for(lambda: s.elements("#uninstall-question"), timeout=180),
                        s.text("#uninstall-progress-dialog"))
        self.assertEqual(s.text("#uninstall-percent"), "100%")
        self.assertIn("Tessoran uninstalled successfully.", s.text("#uninstall-progress-message"))
        self.assertEqual([c["command"] for c in self.h.calls() if c["command"].startswith("uninstall")],
                         ["uninstall_tessoran_local"])
        self.assertFalse(os.path.exists(self.npm_cli()))
        self.assertEqual(self.active_id(), "uninstall-keep-record")
        self.assertIn("Local Node 01", s.text("#uninstall-question"))
        self.shoot_under_dialog("uninstall-question")
        self.assertEqual(self.stored_record(LOCAL_ID)["status"], "uninstalled")

        s.click("#uninstall-keep-record")
        self.assertTrue(wait_for(lambda: not s.elements("#instance-workspace"), timeout=10))
        self.assertFalse(s.elements("#uninstall-progress-dialog"))
        self.wait_shown('[data-card-id="#LC-001"]', "Uninstalled")
        self.assertEqual(self.stored_record(LOCAL_ID)["card"]["metricValue"], "UNINSTALLED")
        # Its card now offers the reinstall.
        s.click('[data-card-id="#LC-001"]')
        self.assertTrue(wait_for(lambda: s.elements("#reinstall-dialog")))
        s.keys("escape")
        self.assertTrue(wait_for(lambda: not s.elements("#reinstall-dialog")))

    def test_06_deleting_the_record_after_an_uninstall_removes_it_and_its_secrets(self):
        s = self.s
        self.h.write_scenario({})
        records = json.loads(self.h.storage(RECORDS_KEY))
        records.append(local_record(SECOND_ID, "#LC-002", "Local Node 02",
                                    channel={"provider": "telegram", "settings": {"botToken": TOKEN}}))
        self.h.seed_records(records)
        if self.h.has_keyring():
            self.assertTrue(wait_for(lambda: TOKEN in (self.secret(SECOND_ID) or ""), timeout=10))
        self.install_double_by_npm()
        self.open_card("#LC-002")
        self.show_tab("uninstall")
        s.click("#uninstall-button")
        self.assertTrue(wait_for(lambda: s.elements("#uninstall-confirm")))
        s.click("#uninstall-confirm-button")
        self.assertTrue(wait_for(lambda: s.elements("#uninstall-question"), timeout=180),
                        self.shown("#uninstall-progress-dialog"))
        s.click("#uninstall-delete-record")
        self.assertTrue(wait_for(lambda: not s.elements("#instance-workspace"), timeout=10))
        self.assertTrue(wait_for(lambda: not s.elements('[data-card-id="#LC-002"]'), timeout=10))
        self.assertTrue(wait_for(lambda: self.stored_record(SECOND_ID) is None, timeout=10))
        self.assertTrue(wait_for(lambda: self.secret(SECOND_ID) is None, timeout=10))
        self.assertIsNotNone(self.stored_record(LOCAL_ID))


if __name__ == "__main__":
    harness.main()
