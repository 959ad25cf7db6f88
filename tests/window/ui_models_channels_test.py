#!/usr/bin/env python3
"""Models and provider logins, channels and channel logins, in the real window against the real
backend: the runtime CLI double on this machine (its gateway on its fixed port, so the file runs in
a network namespace of its own) and on the test SSH server.

One program run for the file; the cases build on one another in their numbered order.
"""

import json
import os

import harness
from harness import PageTest, card, wait_for

LOCAL_ID = "rec-local"
REMOTE_ID = "rec-remote"
LOCAL_CARD = "#LC-001"
REMOTE_CARD = "#CV-001"
STAMP = "2026-01-01T00:00:00.000Z"
QR_IMAGE = ("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
            "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==")
WEIXIN_LINK = "https://liteapp.weixin.qq.com/q/AbCdEf123456"


def seeded_records(user):
    records = [
        {"id": LOCAL_ID, "createdAt": STAMP, "updatedAt": STAMP, "status": "running",
         "brox": {"name": "Local Node 01", "description": ""}, "installType": "local",
         "systemInfo": {"os": "Linux"},
         "card": card(LOCAL_CARD, "Local Node 01", "127.0.0.1", "This Machine", "leaf"),
         "connection": {"host": "127.0.0.1"}},
    ]
    if user is not None:
        records.append(
            {"id": REMOTE_ID, "createdAt": STAMP, "updatedAt": STAMP, "status": "running",
             "brox": {"name": "Cloud VPS - 01", "description": ""}, "installType": "vps",
             "card": card(REMOTE_CARD, "Cloud VPS - 01", user.host, "Remote Data Center", "globe"),
             "connection": {"host": user.host, "sshPort": user.port, "port": user.port,
                            "gatewayPort": 18789, "authMethod": "ssh", "username": user.name,
                            "sshPrivateKey": user.key}})
    return records


def oauth_status(provider):
    """`models status --json` as the runtime prints it with one OAuth profile of `provider`."""
    return {"argv": ["models", "status", "--json"],
            "json": {"auth": {"oauth": {"providers": [
                {"provider": provider, "status": "ok", "profiles": [{"id": f"{provider}:default"}]}]},
                "providers": []}}}


class ModelsChannelsTest(PageTest):
    @classmethod
    def setUpClass(cls):
        cls.find_sshd()
        harness.H.write_double_state(gateway_running=False)
        harness.H.write_scenario({"gatewayListen": True})
        harness.H.seed_records(seeded_records(cls.user))
        session = harness.H.session
        session.click(f'[data-card-id="{LOCAL_CARD}"]')
        if not wait_for(lambda: session.elements("#tab-models"), timeout=15):
            raise AssertionError("the instance workspace shows no Models tab")

    def setUp(self):
        self.h.wait_ready()

    # ---- helpers ------------------------------------------------------------------------------

    def commands_sent(self):
        return [call.get("command") for call in self.h.calls()]

    # ---- models -------------------------------------------------------------------------------

    def test_01_an_api_key_provider_added_here_lands_in_the_configuration(self):
        s = self.s
        self.open_tab(LOCAL_CARD, "models")
        self.shoot_both_languages("models-tab-empty")
        s.click("#models-add")
        self.choose("#model-provider-select", "kimi-coding")
        self.fill("#model-credential", "sk-kimi-window-test-0001")
        self.h.calls(clear=True)
        s.click("#model-credential")
        s.keys("enter")  # Enter in a single-line field presses "Add Model"
        self.dialog_closed("add-model-dialog")
        self.assertEqual(self.commands_sent()[:2], ["prepare_tessoran_runtime", "save_tessoran_models_config"])
        providers = self.config().get("models", {}).get("providers", {})
        self.assertIn("kimi-coding", providers)
        self.assertTrue(wait_for(lambda: s.run(
            "return !!document.querySelector('[data-provider=\"kimi-coding\"] .pill.active')")))

    def test_02_update_makes_another_model_the_default(self):
        s = self.s
        s.click("#models-add")
        self.choose("#model-provider-select", "anthropic")
        self.fill("#model-credential", "sk-ant-window-test-0002")
        s.click("#add-model-submit")
        self.dialog_closed("add-model-dialog")
        primary = lambda: self.config().get("agents", {}).get("defaults", {}).get("model", {}).get("primary")
        first = primary()
        tags = s.elements('[data-provider="anthropic"] .model-tag')
        self.assertGreaterEqual(len(tags), 2)
        s.click_element(tags[1])
        reference = s.run("return document.querySelectorAll('[data-provider=\"anthropic\"] .model-tag')[1]"
                          ".dataset.reference")
        self.assertNotEqual(reference, first)
        s.click("#models-update")
        self.assertTrue(wait_for(lambda: primary() == reference, timeout=30), f"primary is {primary()}")
        self.shoot_both_languages("models-tab")

    def test_03_a_browser_login_opens_its_address_once_and_verifies(self):
        s = self.s
        self.h.write_scenario({"gatewayListen": True, "rules": [
            {"argv": ["models", "auth", "..."], "dialogue": [
                {"say": "Open this URL to sign in: https://auth.example.test/authorize?state=abc\n"},
                {"sleepMs": 1500},
                {"say": "Logged in successfully\n"},
                {"exit": 0}]},
            oauth_status("openai-codex")]})
        s.click("#models-add")
        self.choose("#model-provider-select", "openai-codex")
        opened_before = len(self.h.opened_lines())
        s.click("#model-sign-in")
        self.wait_text("#model-login-panel", lambda text: "Authorization succeeded" in (text or ""), timeout=60)
        opened = self.h.opened_lines()[opened_before:]
        self.assertEqual(len([line for line in opened if "auth.example.test" in line]), 1, opened)
        self.shoot_under_dialog("add-model-login-panel")
        s.click("#add-model-cancel")

    def test_04_a_device_login_shows_its_code(self):
        s = self.s
        self.h.write_scenario({"gatewayListen": True, "rules": [
            {"argv": ["models", "auth", "..."], "dialogue": [
                {"say": "First copy your one-time code: WDJB-MJHT\n"},
                {"say": "Then open https://github.com/login/device:\n"},
                {"sleepMs": 8000}, {"exit": 1}]}]})
        s.click("#models-add")
        self.choose("#model-provider-select", "github-copilot")
        s.click("#model-sign-in")
        self.wait_text("#model-login-code", lambda text: text == "WDJB-MJHT")
        self.shoot_under_dialog("add-model-device-code")
        # The flow keeps running after the dialog closes; cancel is open while nothing saves.
        s.click("#add-model-cancel")
        self.h.write_scenario({"gatewayListen": True})

    def test_05_on_the_test_server_the_same_apply_skips_preparation(self):
        self.need_sshd()
        s = self.s
        self.open_tab(REMOTE_CARD, "models")
        s.click("#models-add")
        self.choose("#model-provider-select", "kimi-coding")
        self.fill("#model-credential", "sk-kimi-window-test-0003")
        self.h.calls(clear=True)
        s.click("#add-model-submit")
        self.dialog_closed("add-model-dialog", timeout=90)
        sent = self.commands_sent()
        self.assertNotIn("prepare_tessoran_runtime", sent)
        self.assertIn("save_tessoran_models_config", sent)
        self.assertIn("kimi-coding", self.config(self.user).get("models", {}).get("providers", {}))

    # ---- channels -----------------------------------------------------------------------------

    def save_telegram(self, card_id, user=None):
        s = self.s
        self.open_tab(card_id, "channel")
        s.click("#channel-add")
        self.choose("#channel-type-select", "telegram")
        self.fill("#channel-field-botToken", "123456789:AAwindowtesttelegramtoken")
        self.h.calls(clear=True)
        s.click("#add-channel-submit")
        self.dialog_closed("add-channel-dialog", timeout=90)
        mine = ("prepare_tessoran_runtime", "prepare_tessoran_provider", "save_tessoran_channel_config")
        calls = [call for call in self.h.calls() if call["command"] in mine]
        self.assertIn("telegram", self.config(user).get("channels", {}))
        return calls

    def test_06_a_channel_saved_here_shows_its_card(self):
        s = self.s
        self.open_tab(LOCAL_CARD, "channel")
        self.shoot_both_languages("channel-tab-empty")
        calls = self.save_telegram(LOCAL_CARD)
        self.assertEqual([c["command"] for c in calls], ["prepare_tessoran_runtime", "save_tessoran_channel_config"])
        self.assertTrue(all("remote" not in c["args"]["request"] for c in calls))
        text = s.text('[data-channel="telegram"]')
        self.assertIn("1234...oken", text)
        self.assertNotIn("AAwindowtest", text)
        self.shoot_both_languages("channel-tab")
        # A card opens on Enter.
        s.run("document.querySelector('.overview-card[data-channel=\"telegram\"]').focus()")
        s.keys("enter")
        self.assertTrue(wait_for(lambda: s.run("return !!document.getElementById('add-channel-dialog')")))
        s.keys("escape")
        self.dialog_closed("add-channel-dialog")

    def test_07_a_channel_saved_on_the_test_server_goes_there(self):
        self.need_sshd()
        calls = self.save_telegram(REMOTE_CARD, self.user)
        self.assertEqual([c["command"] for c in calls], ["prepare_tessoran_runtime", "save_tessoran_channel_config"])
        for call in calls:
            self.assertEqual(call["args"]["request"]["remote"]["host"], self.user.host, call)

    def test_08_whatsapp_shows_the_qr_waits_again_and_saves_once_bound(self):
        s = self.s
        self.h.write_scenario({"gatewayListen": True, "rules": [
            {"method": "web.login.start", "json": {"qrDataUrl": QR_IMAGE, "sessionKey": "wa-1",
                                                   "message": "Scan the QR in WhatsApp."}},
            {"method": "web.login.wait", "times": 1, "stderr": "gateway timeout after 120000ms\n", "exit": 1},
            {"method": "web.login.wait", "json": {"connected": True, "message": "WhatsApp linked."}}]})
        self.open_tab(LOCAL_CARD, "channel")
        s.click("#channel-add")
        self.choose("#channel-type-select", "whatsapp")
        s.click("#channel-generate-qr")
        self.assertTrue(wait_for(lambda: s.run("return !!document.getElementById('channel-qr-image')"), timeout=60))
        self.wait_text("#channel-qr-message", lambda text: "Check Binding" in (text or ""), timeout=60)
        self.shoot_under_dialog("add-channel-whatsapp")
        s.click("#channel-check-binding")
        self.wait_text("#channel-save-message", lambda text: "Saved to Tessoran config" in (text or ""), timeout=60)
        s.click("#add-channel-cancel")
        self.h.write_scenario({"gatewayListen": True})

    def test_09_weixin_streams_the_plugin_log_draws_the_qr_and_saves(self):
        s = self.s
        with open(os.path.join(self.h.args.fixtures, "weixin-login", "scenario.json"), encoding="utf-8") as f:
            scenario = json.load(f)
        scenario["gatewayListen"] = True
        self.h.write_scenario(scenario)
        self.open_tab(LOCAL_CARD, "channel")
        s.click("#channel-add")
        self.choose("#channel-type-select", "tessoran-weixin")
        s.click("#weixin-generate-qr")
        self.assertTrue(wait_for(lambda: s.run("return !!document.getElementById('weixin-qr-image')"), timeout=120))
        self.assertEqual(s.text("#weixin-login-link"), WEIXIN_LINK)
        self.shoot_under_dialog("add-channel-weixin")
        self.assertTrue(wait_for(lambda: s.run("return !!document.getElementById('weixin-saved')"), timeout=60))
        # Cancel stays disabled until the save that follows the login has answered, and the dialog
        # may still be redrawing then: it is pressed by script once it takes presses.
        self.assertTrue(wait_for(lambda: s.run(
            "const b = document.getElementById('add-channel-cancel');"
            " if (!b || b.disabled) return false; b.click(); return true;"), timeout=60))
        self.assertTrue(wait_for(lambda: not s.elements("#add-channel-cancel"), timeout=10))
        self.h.write_scenario({"gatewayListen": True})

    def test_10_zalo_sign_in_reaches_the_terminal(self):
        s = self.s
        before = len(self.h.terminal_lines())
        self.open_tab(LOCAL_CARD, "channel")
        s.click("#channel-add")
        self.choose("#channel-type-select", "zalouser")
        s.click("#channel-sign-in")
        self.assertTrue(wait_for(lambda: len(self.h.terminal_lines()) > before, timeout=60))
        self.assertIn("zalouser", " ".join(self.h.terminal_lines()[before:]))
        s.click("#add-channel-cancel")

    def test_11_both_stay_after_a_restart(self):
        self.h.restart()
        self.open_tab(LOCAL_CARD, "models")
        self.assertTrue(self.s.run("return !!document.querySelector('[data-provider=\"kimi-coding\"]')"))
        self.open_tab(LOCAL_CARD, "channel")
        self.assertTrue(wait_for(lambda: self.s.run(
            "return !!document.querySelector('.overview-card[data-channel=\"telegram\"]')")))


if __name__ == "__main__":
    harness.main()
