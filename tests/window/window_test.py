#!/usr/bin/env python3
"""The window shell itself: the app scheme and its policy, the bridge and its key, events, the
opener, protected storage, the window's size and local storage across a restart."""

import json
import os
import shutil
import time
import unittest

import harness
from harness import WebDriverError, add_link, wait_for


def opened_lines():
    return harness.H.opened_lines()


class WindowTest(unittest.TestCase):
    @property
    def session(self):
        return harness.H.session

    def tearDown(self):
        try:
            self.session.run("document.querySelectorAll('[data-window-test]').forEach(e => e.remove())")
        except (WebDriverError, OSError):
            pass

    def test_page_comes_from_the_app_scheme(self):
        s = self.session
        self.assertEqual(s.url(), "tessoran://app/index.html")
        origin, bridge = s.run("return [location.origin, typeof window.__TESSORAN_BRIDGE__]")
        self.assertEqual((origin, bridge), ("tessoran://app", "object"))
        statuses = s.settle(
            "Promise.all(['/', '/index.html', '/no/such/file'].map(p => fetch(p).then(r =>"
            " [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy')])))")
        page, index, missing = statuses["ok"]
        self.assertEqual(page[:2], [200, "text/html; charset=utf-8"])
        self.assertEqual(index[:2], [200, "text/html; charset=utf-8"])
        self.assertEqual(missing[:2], [200, "text/html; charset=utf-8"])  # the page routes it
        policy = page[2]
        for part in ("default-src 'self'", "img-src 'self' data:", "object-src 'none'"):
            self.assertIn(part, policy)

    def test_policy_blocks_inline_script(self):
        ran = self.session.run(
            "const s = document.createElement('script'); s.textContent = 'window.__inline = 1';"
            "document.head.appendChild(s); return window.__inline === 1;")
        self.assertFalse(ran)

    def test_commands_answer_and_unknown_ones_are_refused(self):
        s = self.session
        self.assertEqual(s.settle("window.__TESSORAN_BRIDGE__.invoke('greet', {name: 'Ada'})"),
                         {"ok": "Hello, Ada! You've been greeted from C++!"})
        self.assertEqual(s.settle("window.__TESSORAN_BRIDGE__.invoke('no_such_command')"),
                         {"error": "Command no_such_command not found"})

    def test_calls_without_the_runs_key_are_refused(self):
        answer = self.session.settle(
            "window.webkit.messageHandlers.tessoran.postMessage(JSON.stringify("
            "{key: 'guess', kind: 'invoke', name: 'greet', args: {name: 'x'}})).then(JSON.parse)")
        self.assertEqual(answer["ok"]["ok"], False)
        self.assertIn("refused", answer["ok"]["error"])

    def test_shell_facilities(self):
        s = self.session
        self.assertEqual(s.settle("window.__TESSORAN_BRIDGE__.shell('app.info')"),
                         {"ok": {"name": "Tessoran Studio", "version": "1.0.1",
                                 "identifier": "app.velto.tessoran-studio"}})
        self.assertEqual(s.settle("window.__TESSORAN_BRIDGE__.shell('window.set_title', {title: 'x'})"),
                         {"error": "Shell facility window.set_title is not available"})

    def test_events_reach_listeners_until_unlisten(self):
        got = self.session.settle(
            "new Promise((resolve, reject) => {"
            "  const b = window.__TESSORAN_BRIDGE__; const seen = [];"
            "  const id = b.listen('test:ping', p => seen.push(p));"
            "  b.listen('test:other', p => seen.push('other'));"
            "  b.shell('test.emit', {event: 'test:ping', payload: {n: 1, text: 'é\u2028'}})"
            "   .then(() => new Promise(r => setTimeout(r, 200)))"
            "   .then(() => { b.unlisten(id); return b.shell('test.emit', {event: 'test:ping', payload: 2}); })"
            "   .then(() => new Promise(r => setTimeout(r, 200)))"
            "   .then(() => resolve(seen), reject);"
            "})")
        self.assertEqual(got, {"ok": [{"n": 1, "text": "é\u2028"}]})

    def test_new_window_links_go_to_the_opener(self):
        s = self.session
        add_link(s, "outside-link", "https://example.org/docs?from=window", "_blank")
        s.click("#outside-link")
        self.assertTrue(wait_for(lambda: "https://example.org/docs?from=window" in opened_lines()))
        self.assertEqual(s.url(), "tessoran://app/index.html")

    def test_navigation_to_another_origin_is_refused(self):
        s = self.session
        add_link(s, "away-link", "https://example.org/away")
        s.click("#away-link")
        self.assertTrue(wait_for(lambda: "https://example.org/away" in opened_lines()))
        self.assertEqual(s.url(), "tessoran://app/index.html")
        self.assertEqual(s.run("return typeof window.__TESSORAN_BRIDGE__"), "object")

    def test_opener_refuses_other_schemes(self):
        before = opened_lines()
        answer = self.session.settle(
            "window.__TESSORAN_BRIDGE__.shell('opener.open_url', {url: 'file:///etc/passwd'})")
        self.assertIn("only http, https, mailto and tel", answer["error"])
        self.assertEqual(opened_lines(), before)

    def test_reveal_opens_the_containing_folder(self):
        folder = os.path.join(harness.H.work, "reveal")
        os.makedirs(folder, exist_ok=True)
        item = os.path.join(folder, "backup.tar.gz")
        open(item, "w").close()
        answer = self.session.settle(
            f"window.__TESSORAN_BRIDGE__.shell('opener.reveal_item_in_dir', {{path: {json.dumps(item)}}})")
        self.assertEqual(answer, {"ok": None})
        self.assertTrue(wait_for(lambda: folder in opened_lines()))

    @unittest.skipUnless(shutil.which("gnome-keyring-daemon"), "no Secret Service to test with")
    def test_protected_storage_round_trip(self):
        s = self.session
        b = "window.__TESSORAN_BRIDGE__"
        self.assertEqual(s.settle(f"{b}.shell('secrets.set', {{key: 'k1', value: 's3cr3t'}})"), {"ok": None})
        self.assertEqual(s.settle(f"{b}.shell('secrets.get', {{key: 'k1'}})"), {"ok": "s3cr3t"})
        self.assertEqual(s.settle(f"{b}.shell('secrets.delete', {{key: 'k1'}})"), {"ok": None})
        self.assertEqual(s.settle(f"{b}.shell('secrets.get', {{key: 'k1'}})"), {"ok": None})
        self.assertEqual(s.settle(f"{b}.shell('secrets.get', {{}})"), {"error": "key is required"})

    def test_window_size_and_its_minimum(self):
        s = self.session
        self.assertEqual((s.rect()["width"], s.rect()["height"]), (1152, 736))
        shrunk = s.rect(width=500, height=400)
        self.assertEqual((shrunk["width"], shrunk["height"]), (992, 624))
        grown = s.rect(width=1260, height=880)
        self.assertEqual((grown["width"], grown["height"]), (1260, 880))
        s.rect(width=1152, height=736)

    def test_screenshot_is_kept(self):
        png = self.session.screenshot()
        self.assertTrue(png.startswith(b"\x89PNG"))
        os.makedirs(harness.H.args.artifacts, exist_ok=True)
        with open(os.path.join(harness.H.args.artifacts, "window.png"), "wb") as f:
            f.write(png)

    def test_local_storage_survives_a_restart(self):
        stamp = str(time.time())
        self.session.run("localStorage.setItem('tessoran.test', arguments[0])", stamp)
        s = harness.H.restart()
        self.assertEqual(s.run("return localStorage.getItem('tessoran.test')"), stamp)
        self.assertTrue(os.listdir(os.path.join(harness.H.env["XDG_DATA_HOME"], "app.velto.tessoran-studio")))


class InterfacePageTest(unittest.TestCase):
    """The embedded interface marks its root ready once its first view is drawn."""

    def test_page_marks_itself_ready(self):
        harness.H.wait_ready()
        self.assertEqual(harness.H.session.url(), "tessoran://app/index.html")


if __name__ == "__main__":
    harness.main()
