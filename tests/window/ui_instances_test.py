#!/usr/bin/env python3
"""The instance list, its records and their secrets, the gear menu and its dialogs, the language
choice, the skills hub and About, in the real window against the real backend.

One program run for the file; the cases build on one another in their numbered order.
"""

import json

import harness
from harness import PageTest, card, wait_for

RECORDS_KEY = "tessoran.instanceRecords.v1"
UNREADABLE_KEY = "tessoran.instanceRecords.v1.unreadable"
LOCAL_ID = "rec-local"
REMOTE_ID = "rec-remote"
GONE_ID = "rec-gone"
# Reinstalling starts a real install at once: the uninstalled server is a loopback address with a
# port nothing listens on, so that the attempt never leaves this machine.
GONE_HOST = "127.0.0.9"


def secret_key(record_id):
    return f"tessoran.instanceSecrets.{record_id}"


def seeded_records(user):
    """A local record, one for the test SSH server (its password in the clear, as a list written
    before secrets were kept apart holds it) and an uninstalled one."""
    stamp = "2026-01-01T00:00:00.000Z"
    return [
        {"id": LOCAL_ID, "createdAt": stamp, "updatedAt": stamp, "status": "offline",
         "brox": {"name": "Local Node 01", "description": ""}, "installType": "local",
         "card": card("#LC-001", "Local Node 01", "127.0.0.1", "This Machine", "leaf",
                      status="OFFLINE"),
         "connection": {"host": "127.0.0.1", "sshPort": 22, "port": 22, "authMethod": "password",
                        "username": "root"}},
        {"id": REMOTE_ID, "createdAt": stamp, "updatedAt": stamp, "status": "offline",
         "brox": {"name": "Cloud VPS - 01", "description": ""}, "installType": "vps",
         "card": card("#CV-001", "Cloud VPS - 01", user.host, "Remote Data Center", "globe",
                      status="OFFLINE"),
         "connection": {"host": user.host, "sshPort": user.port, "port": user.port,
                        "gatewayPort": 18789, "authMethod": "password", "username": user.name,
                        "password": user.password}},
        {"id": GONE_ID, "createdAt": stamp, "updatedAt": stamp, "status": "uninstalled",
         "brox": {"name": "Cloud VPS - 02", "description": ""}, "installType": "vps",
         "card": card("#CV-002", "Cloud VPS - 02", GONE_HOST, "Remote Data Center", "globe",
                      status="OFFLINE", metric="UNINSTALLED"),
         "connection": {"host": GONE_HOST, "sshPort": 1, "port": 1, "authMethod": "password",
                        "username": "root"}},
    ]


def card_css(card_id):
    return f'[data-card-id="{card_id}"]'


class InstancesTest(PageTest):
    @classmethod
    def setUpClass(cls):
        cls.find_sshd()

    def setUp(self):
        self.h.wait_ready()

    # ---- helpers ------------------------------------------------------------------------------

    def need_keyring(self):
        if not self.h.has_keyring():
            self.skipTest("no Secret Service to test with")

    def need_command(self, command, request=None, waits_for=""):
        """Skips while the backend answers that the command is not built yet."""
        args = {} if request is None else {"request": request}
        answer = self.s.settle(f"window.__TESSORAN_BRIDGE__.invoke({json.dumps(command)},"
                               f" {json.dumps(args)})")
        if str(answer.get("error", "")).endswith(" is not available yet"):
            self.skipTest(f"waits for {waits_for or command}")

    def stored_records(self):
        return json.loads(self.h.storage(RECORDS_KEY) or "[]")

    def stored_record(self, record_id):
        return next((r for r in self.stored_records() if r["id"] == record_id), None)

    def secret(self, record_id):
        return self.h.shell("secrets.get", {"key": secret_key(record_id)}).get("ok")

    def card_text(self, card_id):
        return self.s.text(card_css(card_id))

    def checked(self, card_id):
        return "Checked" in self.card_text(card_id)

    def commands(self):
        return [call["command"] for call in self.h.calls()]

    def point_release_check(self):
        """The status commands ask the code host for its latest release: a stand-in answers."""
        if "release" in self.h.services:
            return
        base, cert = self.h.start_release_server()
        self.assertEqual(self.h.point_service("release", base, cert), {"ok": None})

    def seed(self):
        self.need_sshd()
        self.point_release_check()
        self.h.write_double_state(gateway_running=False)
        self.h.write_double_state(gateway_running=True, user=self.user)
        self.h.seed_records(seeded_records(self.user))

    # ---- the cases ----------------------------------------------------------------------------

    def test_01_a_new_user_sees_the_empty_list_and_its_add_card(self):
        s = self.s
        self.assertEqual(self.h.language(), "en-US")
        self.assertEqual(self.h.storage("tessoran.uiLanguage"), "en-US")
        self.assertEqual(s.elements("#instance-cards article"), [])
        self.assertIn("Add New Brox", s.text("#add-instance-card"))
        self.assertIn("Broxs Manager", s.text("#instances-view"))
        self.shoot_both_languages("list-empty")
        # The add card opens the wizard's place, which Escape does not close.
        s.click("#add-instance-card")
        wait_for(lambda: s.elements("#add-instance-wizard"))
        s.keys("escape")
        self.assertTrue(s.elements("#add-instance-wizard"))
        # The ✕ names itself in a hint of the page's own, which leaves with the wizard: a native
        # tooltip would stay standing over the list until the pointer moved.
        s.hover("#wizard-close")
        self.wait_shown("[role=tooltip]", "Close", timeout=10)
        s.click("#wizard-close")
        self.assertTrue(wait_for(lambda: not s.elements("#add-instance-wizard")))
        self.assertEqual(s.elements("[role=tooltip]"), [])
        self.assertEqual(s.run("return document.querySelectorAll('[title]').length"), 0)

    def test_02_seeded_records_show_their_cards_and_their_secrets_move_to_protected_storage(self):
        self.need_keyring()
        self.seed()
        s = self.s
        cards = s.run("return [...document.querySelectorAll('#instance-cards article')].map(a => a.dataset.cardId)")
        self.assertEqual(cards, ["#LC-001", "#CV-001", "#CV-002"])
        gone = self.card_text("#CV-002")
        self.assertIn("Uninstalled", gone)
        self.assertIn("Reinstall", gone)
        # The clear-text password leaves local storage and lives in protected storage.
        self.assertTrue(wait_for(lambda: self.secret(REMOTE_ID) and self.user.password in self.secret(REMOTE_ID),
                                 timeout=10))
        self.assertTrue(wait_for(lambda: self.user.password not in (self.h.storage(RECORDS_KEY) or ""),
                                 timeout=10))
        remote = self.stored_record(REMOTE_ID)
        self.assertNotIn("password", remote["connection"])
        self.assertEqual(remote["connection"]["username"], self.user.name)

    def test_03_card_states_come_from_the_service_status_commands(self):
        self.need_sshd()
        self.need_command("load_tessoran_dashboard_service_status", waits_for="Dashboard core")
        s = self.s
        self.assertTrue(wait_for(lambda: self.checked("#LC-001") and self.checked("#CV-001"), timeout=90),
                        "the cards were never checked")
        self.assertIn("OFFLINE", self.card_text("#LC-001"))
        self.assertIn("Wake Node", self.card_text("#LC-001"))
        self.assertTrue(wait_for(lambda: "ONLINE" in self.card_text("#CV-001"), timeout=5))
        self.assertIn("Connect", self.card_text("#CV-001"))
        self.assertIn("Checked Just now", self.card_text("#CV-001"))
        # The uninstalled record is never asked about.
        self.assertNotIn("Checked", self.card_text("#CV-002"))
        calls = self.h.calls()
        remote = [c for c in calls if c["command"] == "load_tessoran_remote_dashboard_service_status"]
        self.assertTrue(remote)
        self.assertEqual(remote[0]["args"]["request"]["password"], "***")
        self.assertEqual(remote[0]["args"]["request"]["host"], self.user.host)
        self.assertNotIn(self.user.password, json.dumps(calls))
        self.assertTrue(self.h.double_calls(self.user), "the remote CLI double was never run")
        self.shoot_both_languages("list")

    def test_04_after_a_restart_the_remote_card_is_checked_with_its_password_from_protected_storage(self):
        self.need_keyring()
        self.need_sshd()
        self.need_command("load_tessoran_dashboard_service_status", waits_for="Dashboard core")
        self.assertTrue(wait_for(lambda: (self.stored_record(REMOTE_ID) or {}).get("card", {}).get("lastStatusCheckAt"),
                                 timeout=30))
        before = self.stored_record(REMOTE_ID)["card"]["lastStatusCheckAt"]
        self.assertNotIn(self.user.password, self.h.storage(RECORDS_KEY))
        self.h.restart()
        self.assertTrue(wait_for(
            lambda: self.stored_record(REMOTE_ID)["card"].get("lastStatusCheckAt", 0) > before, timeout=90),
            "the remote card was not checked again")
        record = self.stored_record(REMOTE_ID)
        self.assertEqual(record["card"]["metricValue"], "ONLINE")
        self.assertNotIn("password", record["connection"])
        self.assertIn("load_tessoran_remote_dashboard_service_status", self.commands())

    def test_05_the_gear_menu_and_the_delete_dialog_work_by_keyboard_alone(self):
        self.need_keyring()
        self.need_sshd()
        s = self.s
        gear = f'{card_css("#CV-001")} .gear-button'

        def open_menu():
            s.run("document.querySelector(arguments[0]).focus()", gear)
            s.keys("enter")
            wait_for(lambda: s.elements('[role="menu"]'))

        def close_menu():
            s.keys("escape")
            self.assertTrue(wait_for(lambda: not s.elements('[role="menu"]')))

        self.shoot_both_languages("gear-menu", open_menu, close_menu)

        def open_dialog():
            open_menu()
            self.assertEqual(s.run("return document.activeElement.getAttribute('role')"), "menuitem")
            s.keys("enter")
            wait_for(lambda: s.elements("#delete-dialog"))

        def cancel_by_escape():
            # A destructive confirmation starts on Cancel; Escape presses Cancel and focus goes back.
            self.assertEqual(s.run("return document.activeElement.id"), "delete-cancel")
            s.keys("escape")
            self.assertTrue(wait_for(lambda: not s.elements("#delete-dialog")))
            self.assertTrue(s.run("return document.activeElement === document.querySelector(arguments[0])", gear))

        self.shoot_both_languages("delete-dialog", open_dialog, cancel_by_escape)

        before = self.h.calls(clear=True)
        self.assertIsNotNone(before)
        open_dialog()
        s.keys("tab")
        self.assertEqual(s.run("return document.activeElement.id"), "delete-confirm")
        s.keys("tab")  # Tab stays inside the dialog
        self.assertEqual(s.run("return document.activeElement.id"), "delete-cancel")
        s.keys("shift", "tab")
        self.assertEqual(s.run("return document.activeElement.id"), "delete-confirm")
        s.keys("enter")
        self.assertTrue(wait_for(lambda: not s.elements(card_css("#CV-001"))))
        self.assertTrue(wait_for(lambda: self.stored_record(REMOTE_ID) is None, timeout=10))
        self.assertTrue(wait_for(lambda: self.secret(REMOTE_ID) is None, timeout=10))
        # Nothing about the deletion went to the backend.
        self.assertFalse([c for c in self.h.calls() if "delete" in c["command"] or "uninstall" in c["command"]])

    def test_06_an_uninstalled_instance_asks_to_reinstall(self):
        self.need_sshd()
        s = self.s

        def ask():
            s.click(card_css("#CV-002"))
            wait_for(lambda: s.elements("#reinstall-dialog"))

        def cancel():
            s.keys("escape")
            self.assertTrue(wait_for(lambda: not s.elements("#reinstall-dialog")))

        self.shoot_both_languages("reinstall-question", ask, cancel)
        ask()
        text = s.text("#reinstall-dialog")
        self.assertIn("Remote Cloud Server", text)
        self.assertIn(GONE_HOST, text)
        s.click("#reinstall-confirm")
        self.assertTrue(wait_for(lambda: s.elements("#add-instance-wizard")))
        # The wizard opens on its install step, aimed at the record's server.
        self.assertTrue(wait_for(lambda: s.elements('.wizard-content[data-step="2"]')))
        self.assertTrue(wait_for(lambda: [c["args"]["request"]["host"] for c in self.h.calls()
                                          if c["command"] == "start_remote_install"] == [GONE_HOST], timeout=10))
        s.click("#wizard-close")
        self.assertTrue(wait_for(lambda: not s.elements("#add-instance-wizard")))

    def test_07_the_language_is_kept_across_a_restart(self):
        self.h.set_language("zh-CN")
        self.assertEqual(self.h.storage("tessoran.uiLanguage"), "zh-CN")
        self.h.restart()
        self.assertEqual(self.h.language(), "zh-CN")
        self.assertEqual(self.s.text("#nav-about"), "关于")
        self.assert_no_raw_keys("the list after a restart")
        self.h.set_language("en-US")
        self.assertEqual(self.s.text("#nav-about"), "About")

    def test_08_the_hub_searches_the_registry_and_installs_into_the_chosen_instance(self):
        s = self.s
        self.need_command("search_mossket_skills_for_instance", {"query": ""}, waits_for="Skills II")
        self.need_command("install_mossket_skill_for_instance", {"slug": ""}, waits_for="Skills II")
        base, cert, _ = self.h.start_https_server("registry", [{"q": "weather", "json": {"results": [
            {"slug": "weather-pro", "displayName": "Weather Pro", "summary": "Forecasts <b>now</b>",
             "version": "1.2.0", "updatedAt": 1767225600000},
            {"slug": "team/notes", "displayName": "Team Notes", "summary": ""}]}}])
        pointed = self.h.point_service("registry", base, cert)
        if "no test door" in str(pointed.get("error", "")):
            self.skipTest("waits for the registry's test door")
        self.assertEqual(pointed, {"ok": None})

        s.click("#nav-skills")
        wait_for(lambda: s.elements("#skills-hub"))
        self.assertIn("Local Node 01", s.text("#hub-target"))
        s.type("#hub-query", "weather")
        s.keys("enter")
        self.assertTrue(wait_for(lambda: len(s.elements("#hub-results article")) == 2, timeout=30),
                        s.text("#skills-hub"))
        weather = s.text('[data-slug="weather-pro"]')
        self.assertIn("Forecasts <b>now</b>", weather)  # outside text stays text
        self.assertIn("v1.2.0", weather)
        self.assertIn("N/A", s.text('[data-slug="team/notes"]'))
        links = s.run("return [...document.querySelectorAll('#hub-results a')].map(a => a.href)")
        self.assertEqual(links, ["https://mossket.ai/skills/weather-pro", "https://mossket.ai/skills/team%2Fnotes"])
        self.shoot_both_languages("hub-results")

        s.click('[data-slug="weather-pro"] .skill-install')
        self.assertTrue(wait_for(lambda: "INSTALLED" in s.text('[data-slug="weather-pro"] .skill-install'),
                                 timeout=120), s.text("#skills-hub"))
        self.assertIn(["skills", "install", "weather-pro"],
                      [argv[:3] for argv in self.h.double_calls()])
        s.click('[data-slug="team/notes"] a')
        self.assertTrue(wait_for(lambda: "https://mossket.ai/skills/team%2Fnotes" in self.h.opened_lines()))

    def test_09_about_shows_the_version(self):
        s = self.s
        s.click("#nav-about")
        self.assertTrue(wait_for(lambda: s.elements("#about-view")))
        self.assertEqual(s.text("#about-version"), "v1.0.1")
        self.shoot_both_languages("about")
        s.click("#nav-instances")

    def test_10_a_list_that_does_not_read_is_kept_with_a_notice(self):
        s = self.s
        self.h.seed_local_storage({RECORDS_KEY: "[{not json", UNREADABLE_KEY: None})
        self.assertEqual(self.h.storage(UNREADABLE_KEY), "[{not json")
        self.assertIn("tessoran.instanceRecords.v1.unreadable", s.text(".notices"))
        self.assertEqual(s.elements("#instance-cards article"), [])
        self.shoot_both_languages("notice-unreadable")


if __name__ == "__main__":
    harness.main()
