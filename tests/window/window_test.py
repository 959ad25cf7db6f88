#!/usr/bin/env python3
"""The real window under Xvfb, driven through WebKitWebDriver (WebDriver over HTTP).

Every run gets its own display, D-Bus session (the caller starts it), home and data folders, and a
recording `xdg-open` first on PATH, so nothing of the user's desktop is touched or opened.
"""

import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

ARGS = None
WORK = None       # the run's temporary folder
ENV = None        # environment of the driver, and so of the program it starts
OPENED = None     # the file the recording xdg-open appends its arguments to


def wait_for(predicate, timeout=10.0, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def opened_lines():
    try:
        with open(OPENED, encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


class WebDriverError(Exception):
    pass


class Session:
    """One WebDriver session: one run of the program."""

    def __init__(self, base):
        self.base = base
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": ARGS.program, "args": ["--automation"]}}}}
        self.id = self._request("POST", "/session", caps, prefix=False)["sessionId"]

    def _request(self, method, path, body=None, prefix=True, timeout=60):
        url = self.base + (f"/session/{self.id}" if prefix else "") + path
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(url, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            raise WebDriverError(f"{method} {path}: {error.read().decode(errors='replace')}")

    def run(self, script, *args):
        return self._request("POST", "/execute/sync", {"script": script, "args": list(args)})

    def settle(self, expression):
        """Evaluates a promise in the page: {"ok": value} or {"error": rejection}."""
        script = ("const done = arguments[arguments.length - 1];"
                  f"Promise.resolve().then(() => {expression}).then("
                  "v => done({ok: v === undefined ? null : v}),"
                  "e => done({error: e instanceof Error ? 'Error: ' + e.message : e}));")
        return self._request("POST", "/execute/async", {"script": script, "args": []})

    def url(self):
        return self._request("GET", "/url")

    def element(self, css):
        found = self._request("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def click(self, css):
        self._request("POST", f"/element/{self.element(css)}/click", {})

    def type(self, css, text):
        self._request("POST", f"/element/{self.element(css)}/value", {"text": text})

    def text(self, css):
        return self._request("GET", f"/element/{self.element(css)}/text")

    def rect(self, **size):
        if size:
            return self._request("POST", "/window/rect", size)
        return self._request("GET", "/window/rect")

    def screenshot(self):
        return base64.b64decode(self._request("GET", "/screenshot"))

    def close(self):
        self._request("DELETE", "")


def add_link(session, element_id, href, target=""):
    session.run(
        "const a = document.createElement('a');"
        "a.id = arguments[0]; a.dataset.windowTest = '1'; a.href = arguments[1]; a.textContent = 'link ' + arguments[0];"
        "if (arguments[2]) a.target = arguments[2];"
        "a.style.position = 'fixed'; a.style.left = '10px'; a.style.top = '10px';"
        "a.style.zIndex = '99999'; a.style.background = '#fff'; a.style.padding = '8px';"
        "document.body.appendChild(a);",
        element_id, href, target)


class Harness:
    """The driver and the current session, shared by every test of the run."""

    def __init__(self):
        port = free_port()
        self.driver = subprocess.Popen([ARGS.driver, f"--port={port}"], env=ENV,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{port}"

        def ready():
            try:
                urllib.request.urlopen(self.base + "/status", timeout=2).read()
                return True
            except OSError:
                return False

        if not wait_for(ready, timeout=15):
            self.stop()
            raise RuntimeError("WebKitWebDriver did not start")
        self.session = Session(self.base)

    def restart(self):
        self.session.close()
        self.session = Session(self.base)
        return self.session

    def stop(self):
        try:
            if getattr(self, "session", None):
                self.session.close()
        finally:
            self.driver.terminate()
            self.driver.wait(timeout=10)


HARNESS = None


class WindowTest(unittest.TestCase):
    @property
    def session(self):
        return HARNESS.session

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
        folder = os.path.join(WORK, "reveal")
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
        os.makedirs(ARGS.artifacts, exist_ok=True)
        with open(os.path.join(ARGS.artifacts, "window.png"), "wb") as f:
            f.write(png)

    def test_local_storage_survives_a_restart(self):
        stamp = str(time.time())
        self.session.run("localStorage.setItem('tessoran.test', arguments[0])", stamp)
        s = HARNESS.restart()
        self.assertEqual(s.run("return localStorage.getItem('tessoran.test')"), stamp)
        self.assertTrue(os.listdir(os.path.join(ENV["XDG_DATA_HOME"], "app.velto.tessoran-studio")))


class InterfacePageTest(unittest.TestCase):
    """The interface's first page, when the build embeds it, driven as a user would."""

    @property
    def session(self):
        return HARNESS.session

    def setUp(self):
        # React renders after the page's load, so give the page a moment to show its root.
        if not wait_for(lambda: self.session.run("return !!document.getElementById('app-root')"),
                        timeout=3):
            self.skipTest("this build embeds no interface page")
        self.assertTrue(wait_for(lambda: self.session.run(
            "return document.getElementById('app-root').dataset.ready") == "true"),
            "the page never became ready")

    def test_page_shows_the_version_from_the_shell(self):
        self.assertIn("1.0.1", self.session.text("#app-version"))

    def test_buttons_reach_the_backend(self):
        s = self.session
        s.click("#greet-button")
        self.assertTrue(wait_for(lambda: "greeted from C++" in s.text("#greet-result")))
        s.click("#fail-button")
        self.assertTrue(wait_for(lambda: "Command no_such_command not found" in s.text("#error-text")))

    def test_backend_events_show_in_the_log(self):
        s = self.session
        s.settle("window.__TESSORAN_BRIDGE__.shell('test.emit', {event: 'install:log',"
                 " payload: {runId: 'run-1', stepId: 'check', stream: 'stdout', line: 'hello'}})")
        self.assertTrue(wait_for(lambda: s.run(
            "return document.querySelectorAll('#event-log li[data-event=\"install:log\"]').length") > 0))

    def test_external_link_goes_to_the_opener(self):
        self.session.click("#external-link")
        self.assertTrue(wait_for(lambda: any(l.startswith("https://example.org") for l in opened_lines())))
        self.assertEqual(self.session.url(), "tessoran://app/index.html")


def start_display():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1400x1000x24",
                             "-nolisten", "tcp"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def start_keyring(env):
    if not shutil.which("gnome-keyring-daemon"):
        return None
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock",
                                "--components=secrets"], env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The password of the test's own login keyring, which the daemon creates unlocked.
    keyring.stdin.write(b"window-test")
    keyring.stdin.close()
    # The service is usable once its name is on the session bus.
    wait_for(lambda: subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
         "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
        env=env, capture_output=True, text=True).stdout.strip().endswith("true"), timeout=10)
    return keyring


def main():
    global ARGS, WORK, ENV, OPENED, HARNESS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--driver", default="WebKitWebDriver")
    ARGS, rest = parser.parse_known_args()
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        sys.exit("run this under dbus-run-session")

    WORK = tempfile.mkdtemp(prefix="tessoran-studio-window-")
    OPENED = os.path.join(WORK, "opened.txt")
    bin_dir = os.path.join(WORK, "bin")
    os.makedirs(bin_dir)
    recorder = os.path.join(bin_dir, "xdg-open")
    with open(recorder, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{OPENED}'\n")
    os.chmod(recorder, 0o755)

    xvfb, display = start_display()
    ENV = dict(os.environ)
    for name in ("WAYLAND_DISPLAY",):
        ENV.pop(name, None)
    ENV.update({
        "DISPLAY": display,
        "HOME": os.path.join(WORK, "home"),
        "XDG_DATA_HOME": os.path.join(WORK, "data"),
        "XDG_CACHE_HOME": os.path.join(WORK, "cache"),
        "XDG_CONFIG_HOME": os.path.join(WORK, "config"),
        "XDG_RUNTIME_DIR": os.path.join(WORK, "runtime"),
        "PATH": bin_dir + os.pathsep + os.environ.get("PATH", ""),
        "NO_AT_BRIDGE": "1",
    })
    for name in ("HOME", "XDG_RUNTIME_DIR"):
        os.makedirs(ENV[name], mode=0o700)
    keyring = start_keyring(ENV)
    try:
        HARNESS = Harness()
        try:
            result = unittest.main(argv=[sys.argv[0], "-v"] + rest, exit=False).result
        finally:
            HARNESS.stop()
    finally:
        if keyring:
            keyring.terminate()
            keyring.wait(timeout=10)
        xvfb.terminate()
        xvfb.wait(timeout=10)
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
