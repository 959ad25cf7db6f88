#!/usr/bin/env python3
"""The Agents tab in the real window against the real backend and the runtime CLI double on this
machine: the list from the runtime, an independent agent created and linked to a configured
channel, its details, and its deletion.

One program run for the file; the cases build on one another in their numbered order.
"""

import os

import harness
from harness import PageTest, card, wait_for

LOCAL_CARD = "#LC-001"
STAMP = "2026-01-01T00:00:00.000Z"

def seeded_record():
    return {
        "id": "rec-local", "createdAt": STAMP, "updatedAt": STAMP, "status": "running",
        "brox": {"name": "Local Node 01", "description": ""}, "installType": "local",
        "systemInfo": {"os": "Linux"},
        "card": card(LOCAL_CARD, "Local Node 01", "127.0.0.1", "This Machine", "leaf"),
        "connection": {"host": "127.0.0.1"},
        "role": {"title": "Researcher"},
        "models": {"provider": "openai", "selectedModelIds": ["gpt-4o"],
                   "providerStatus": {"openai": "success"}},
        "channel": {"provider": "telegram", "settings": {"chatId": "-1001"}, "tested": True,
                    "providerStatus": {"telegram": "success", "slack": "success"}},
    }


def runtime_config():
    """What the runtime's configuration holds: a usable model provider and two channels, so the
    provider status the workspace reads on opening agrees with the record."""
    return {
        "models": {"providers": {"openai": {"baseUrl": "https://api.openai.com/v1",
                                            "apiKey": "sk-window-test-agents-0001",
                                            "models": [{"id": "gpt-4o"}]}}},
        "channels": {"telegram": {"botToken": "123456789:AAwindowtestagents", "enabled": True},
                     "slack": {"botToken": "xoxb-window", "appToken": "xapp-window",
                               "enabled": True}},
    }


class AgentsTest(PageTest):
    @classmethod
    def setUpClass(cls):
        harness.H.write_double_state(gateway_running=False)
        harness.write_json(os.path.join(harness.H.home, ".tessoran", "tessoran.json"), runtime_config())
        harness.H.seed_records([seeded_record()])

    def setUp(self):
        self.h.wait_ready()

    # ---- helpers ------------------------------------------------------------------------------

    def listed_ids(self):
        return [a.get("id") for a in self.config().get("agents", {}).get("list", [])]

    def open_agents(self):
        s = self.s
        if not s.elements("#instance-workspace"):
            s.click(f'[data-card-id="{LOCAL_CARD}"]')
            self.assertTrue(wait_for(lambda: s.elements("#tab-agents"), timeout=20))
        s.click("#tab-agents")
        self.assertTrue(wait_for(lambda: s.elements("#agents-tab"), timeout=10))

    def has(self, css):
        return self.s.run("return !!document.querySelector(arguments[0])", css)

    def active_id(self):
        return self.s.run("return document.activeElement && document.activeElement.id")

    # ---- cases --------------------------------------------------------------------------------

    def test_01_the_list_comes_from_the_runtime(self):
        self.open_agents()
        self.wait_text("#agents-note", lambda text: text == "Agents loaded from Tessoran.")
        card = '[data-agent="main"]'
        self.assertEqual(self.read(f'{card} [data-field="provider"]'), "OpenAI")
        self.assertEqual(self.read(f'{card} [data-field="model"]'), "gpt-5")
        self.assertEqual(self.read(f'{card} [data-field="channel"]'), "N/A")
        self.assertEqual(self.read(f'{card} [data-field="source"]'), "Source Type: default agent")
        self.assertEqual(self.read("#agents-count"), "1 agents")
        self.shoot_both_languages("agents-tab")

    def test_02_a_name_the_runtime_refuses_shows_its_reason(self):
        s = self.s
        self.open_agents()
        s.click("#agents-add")
        self.assertTrue(wait_for(lambda: self.has("#agent-dialog")))
        self.assertEqual(s.run("return document.getElementById('agent-name').value"), "researcher")
        self.assertEqual(s.run("return document.getElementById('agent-provider').value"), "openai")
        self.assertEqual(s.run("return document.getElementById('agent-model').value"), "gpt-4o")
        self.assertTrue(self.read('#agent-dialog [data-channel="telegram"]').startswith("Telegram（"))
        self.shoot_under_dialog("agents-dialog")
        self.fill("#agent-name", "Main Researcher")
        self.fill("#agent-role", "Finds and summarises sources.")
        self.fill("#agent-appellation", "Res")
        s.click("#agent-submit")
        self.wait_text("#agent-dialog-message", lambda text: text.startswith("Failed to create Tessoran agent. agent id may only contain"))
        self.assertTrue(self.has("#agent-dialog"))
        self.assertNotIn("Main Researcher", self.listed_ids())

    def test_03_an_independent_agent_linked_to_two_channels_is_created(self):
        s = self.s
        # The picker: Space ticks Slack beside the Telegram the dialog proposed.
        s.click("#agent-link-add")
        self.assertTrue(wait_for(lambda: self.has("#agent-channel-picker")))
        s.run("document.querySelector('#agent-channel-picker [data-channel=\"slack\"] input').focus()")
        s.keys("space")
        self.assertTrue(s.run("return document.querySelector('#agent-channel-picker [data-channel=\"slack\"] input').checked"))
        self.shoot_under_dialog("agents-channel-picker")
        s.click("#agent-picker-confirm")
        self.assertTrue(wait_for(lambda: not self.has("#agent-channel-picker")))
        self.assertTrue(self.has('#agent-dialog [data-channel="slack"]'))
        self.fill("#agent-name", "researcher")
        self.h.calls(clear=True)
        s.click("#agent-appellation")
        s.keys("enter")  # Enter in a single-line field presses "Create Agent"
        self.assertTrue(wait_for(lambda: self.has("#agent-details"), timeout=60))
        self.assertFalse(self.has("#agent-dialog"))
        request = next(c["args"]["request"] for c in self.h.calls() if c["command"] == "create_tessoran_agent")
        self.assertEqual(request, {
            "agentId": "researcher",
            "workspace": "~/.tessoran/workspace/agents/researcher",
            "agentDir": "~/.tessoran/agents/researcher/agent",
            "model": "openai/gpt-4o",
            "bindings": ["telegram", "slack"],
        })
        self.assertIn("researcher", self.listed_ids())
        self.assertIn(["agents", "add", "researcher"], [argv[:3] for argv in self.h.double_calls()])
        details = '#agent-details [data-field="{}"] dd'
        self.assertEqual(self.read(details.format("name")), "researcher")
        self.assertEqual(self.read(details.format("role")), "Finds and summarises sources.")
        self.assertEqual(self.read(details.format("independent")), "Yes")
        self.assertEqual(self.read(details.format("workspace")), "~/.tessoran/workspace/agents/researcher")
        self.shoot_under_dialog("agents-details")
        s.keys("escape")
        self.assertTrue(wait_for(lambda: not self.has("#agent-details")))
        self.wait_text("#agents-count", lambda text: text == "2 agents")
        self.shoot_both_languages("agents-tab-two")

    def test_04_the_agent_is_deleted_only_on_a_deliberate_press(self):
        s = self.s
        self.open_agents()
        s.click('[data-agent="researcher"] .agent-status')
        self.assertTrue(wait_for(lambda: self.has("#agent-dialog")))
        s.click("#agent-delete")
        self.assertTrue(wait_for(lambda: self.has("#agent-delete-dialog")))
        self.assertEqual(self.active_id(), "agent-delete-cancel")
        self.assertEqual(self.read("#agent-delete-name"), "researcher")
        self.shoot_under_dialog("agents-delete")
        s.keys("escape")
        self.assertTrue(wait_for(lambda: not self.has("#agent-delete-dialog")))
        self.assertIn("researcher", self.listed_ids())
        s.click("#agent-delete")
        self.assertTrue(wait_for(lambda: self.has("#agent-delete-dialog")))
        s.click("#agent-delete-confirm")
        self.assertTrue(wait_for(lambda: not self.has("#agent-delete-dialog") and not self.has("#agent-dialog"), timeout=60))
        self.assertTrue(wait_for(lambda: not self.has('[data-agent="researcher"]'), timeout=30))
        self.assertNotIn("researcher", self.listed_ids())
        self.assertIn(["agents", "delete", "researcher"], [argv[:3] for argv in self.h.double_calls()])


if __name__ == "__main__":
    harness.main()
