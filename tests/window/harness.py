"""The window tests' harness: the real program under Xvfb, driven through WebKitWebDriver.

Each area test file calls `main()` and gets one harness `H` for its run:

- a throw-away home (HOME and the XDG folders) with the runtime CLI double (tests/fixtures/tessoran)
  first on PATH as `tessoran` and, on request, the fake npm; the double's scenario and state writers
  and its call log, here and for the test SSH server's users;
- recorders for `xdg-open` and the terminal opener (`x-terminal-emulator`): nothing of the desktop
  is touched or opened;
- a D-Bus session (the caller starts it) with a Secret Service (gnome-keyring), unless asked to run
  without one;
- the test SSH server's users (CTest fixture `sshd`): in a network namespace of its own (tests run
  with NETNS, where fixed ports such as the gateway's are free) an extra server with the fixture's
  configuration is started inside it;
- the page: records seeded through local storage (secrets in the clear, as a list written earlier
  holds them), clicks and keys, alerts and confirmations through WebDriver's alert endpoints,
  `screenshot(name)` writing `<name>.<lang>.png`, and `raw_keys()`, the visible texts that are raw
  message keys;
- the layout check (`layout_faults()`: nothing sticks out of the area that scrolls it, a dialog's
  buttons lie inside it and the window) and `resize()`: the area tests screenshot each view in
  both languages at the window's start size and at its minimum, each checked;
- the automation-only shell facilities: `test.emit`, `test.calls`, `test.endpoints`.

One program run serves a whole test file; `restart()` starts the program anew on the same home.
"""

import argparse
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

H = None  # the harness of this run

KEYS = {"enter": "\ue007", "tab": "\ue004", "escape": "\ue00c", "space": " ", "shift": "\ue008"}

# The same test the interface's raw-key check makes: a message key left untranslated. A word that
# continues a path or a dotted name ("~/.local/share/app.velto...") is not a key.
RAW_KEY_SCRIPT = r"""
const pattern = /(?<![\w./\\~-])(?:app|catalog)\.[a-z0-9_]+(?:\.[a-z0-9_]+)*/g;
const texts = [document.body.innerText];
for (const el of document.querySelectorAll('input, textarea, [aria-label], [title], [data-tip]')) {
  for (const name of ['placeholder', 'aria-label', 'title', 'data-tip']) {
    const value = el.getAttribute(name);
    if (value) texts.push(value);
  }
}
return [...new Set(texts.join('\n').match(pattern) || [])];
"""

# The window's size when the program starts and its minimum: every screenshot is checked at both.
TEST_SIZE = (1152, 736)
MINIMUM_SIZE = (992, 624)

# What a user would see as broken layout, each as a text naming the element:
# - an element wider than the area that clips or scrolls it (the window for the page itself), or,
#   in an area that scrolls, lying partly beside it: the page then scrolls sideways or cuts it;
# - a dialog beyond the window, or a button of its button row (or its close button) that is not
#   wholly inside the dialog, at least 8 px from its edges.
LAYOUT_SCRIPT = r"""
const faults = [];
const name = e => e.id ? '#' + e.id
  : e.tagName.toLowerCase() + [...e.classList].slice(0, 3).map(c => '.' + c).join('');
const where = e => {
  const names = [];
  for (let n = e; n && n !== document.body && names.length < 4; n = n.parentElement) names.unshift(name(n));
  return names.join(' > ');
};
const text = e => (e.innerText || e.textContent || '').trim().slice(0, 40);
const box = e => {
  const page = document.documentElement;
  if (!e) return {left: 0, top: 0, right: page.clientWidth, bottom: page.clientHeight, scrolls: true};
  const r = e.getBoundingClientRect();
  const left = r.left + e.clientLeft, top = r.top + e.clientTop;
  const overflow = getComputedStyle(e).overflowX;
  return {left, top, right: left + e.clientWidth, bottom: top + e.clientHeight,
          scrolls: overflow === 'auto' || overflow === 'scroll'};
};
// The nearest ancestor whose overflow clips the element, or null for the window: an absolutely
// positioned element is clipped only from its containing block outwards, a fixed one by none.
const clipper = e => {
  let position = getComputedStyle(e).position;
  for (let n = e.parentElement; n && n !== document.body; n = n.parentElement) {
    if (position === 'fixed') return null;
    const style = getComputedStyle(n);
    if (position === 'absolute' && style.position === 'static') continue;
    if (style.overflowX !== 'visible') return n;
    position = style.position;
  }
  return null;
};
const inside = (r, b, margin) => r.left >= b.left + margin - 0.5 && r.right <= b.right - margin + 0.5
  && r.top >= b.top + margin - 0.5 && r.bottom <= b.bottom - margin + 0.5;
for (const e of document.body.querySelectorAll('*')) {
  const r = e.getBoundingClientRect();
  if (r.width === 0 || r.height === 0 || getComputedStyle(e).visibility === 'hidden') continue;
  const b = box(clipper(e));
  if (r.width > b.right - b.left + 0.5) {
    faults.push(`${where(e)} "${text(e)}" is ${Math.round(r.width)} px wide in ${Math.round(b.right - b.left)} px`);
  } else if (b.scrolls && (r.left < b.left - 0.5 || r.right > b.right + 0.5)) {
    faults.push(`${where(e)} "${text(e)}" lies beside its scrolling area (${Math.round(r.left)}..${Math.round(r.right)} in ${Math.round(b.left)}..${Math.round(b.right)})`);
  }
}
for (const dialog of document.querySelectorAll('[role=dialog]')) {
  const d = dialog.getBoundingClientRect();
  if (!inside(d, box(null), 0)) faults.push(`${where(dialog)} lies beyond the window`);
  for (const button of dialog.querySelectorAll('.dialog-buttons button, .wizard-close, .dialog-x')) {
    if (!inside(button.getBoundingClientRect(), d, 8)) faults.push(`${where(dialog)}: button "${text(button)}" is not wholly inside it`);
  }
}
return faults.slice(0, 12);
"""

# Two frames: what the window shows is what it last painted.
PAINTED = "new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))"

# Sets a text field's value the way typing does, so React's onChange sees it (a plain `value =`
# is swallowed by React's value tracker).
FILL = """
const field = document.querySelector(arguments[0]);
const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, arguments[1]);
field.dispatchEvent(new Event('input', {bubbles: true}));
"""

CHOOSE = """
const select = document.querySelector(arguments[0]);
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[1]);
select.dispatchEvent(new Event('change', {bubbles: true}));
"""


def card(card_id, title, ip, location, theme, status="ONLINE", metric=None):
    """An instance record's card as the page stores it."""
    return {"id": card_id, "title": title, "ip": ip, "location": location, "status": status,
            "metricLabel": "STATUS", "metricValue": metric or status, "theme": theme}


def wait_for(predicate, timeout=10.0, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def _running(pid):
    """Whether the process exists and has not ended (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def write_json(path, value, owner=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=2)
    if owner is not None:
        shutil.chown(os.path.dirname(path), owner, owner)
        shutil.chown(path, owner, owner)


class WebDriverError(Exception):
    pass


class Session:
    """One WebDriver session: one run of the program."""

    def __init__(self, base, program):
        self.base = base
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]}}}}
        # A new session starts the program itself, which takes long on a busy machine.
        self.id = self._request("POST", "/session", caps, prefix=False, timeout=180)["sessionId"]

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

    def elements(self, css):
        # A node that the page removes while the driver is making handles for what it found fails
        # the whole find as stale: the page was changing, so the find is made again on the new one.
        for attempt in range(5):
            try:
                found = self._request("POST", "/elements", {"using": "css selector", "value": css})
                return [next(iter(item.values())) for item in found]
            except WebDriverError as error:
                if "stale element reference" not in str(error) or attempt == 4:
                    raise
                time.sleep(0.05)

    def active(self):
        return next(iter(self._request("GET", "/element/active").values()))

    def click(self, css):
        self._request("POST", f"/element/{self.element(css)}/click", {})

    def click_element(self, element_id):
        self._request("POST", f"/element/{element_id}/click", {})

    def hover(self, css):
        """Moves the pointer onto the element's centre and leaves it there."""
        origin = {"element-6066-11e4-a52e-4f735466cecf": self.element(css)}
        self._request("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 0, "origin": origin, "x": 0, "y": 0}]}]})

    def type(self, css, text):
        self._request("POST", f"/element/{self.element(css)}/value", {"text": text})

    def clear(self, css):
        self._request("POST", f"/element/{self.element(css)}/clear", {})

    def keys(self, *names):
        """Presses keys on the focused element: names of KEYS or plain text."""
        text = "".join(KEYS.get(name, name) for name in names)
        self._request("POST", f"/element/{self.active()}/value", {"text": text})

    def text(self, css):
        return self._request("GET", f"/element/{self.element(css)}/text")

    def rect(self, **size):
        if size:
            return self._request("POST", "/window/rect", size)
        return self._request("GET", "/window/rect")

    def screenshot(self):
        return base64.b64decode(self._request("GET", "/screenshot"))

    def alert_text(self):
        return self._request("GET", "/alert/text")

    def accept_alert(self):
        self._request("POST", "/alert/accept", {})

    def dismiss_alert(self):
        self._request("POST", "/alert/dismiss", {})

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


class SshUser:
    def __init__(self, folder, host, port):
        def read(name):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                return f.read()
        self.name = read("name")
        self.password = read("password")
        self.home = read("home")
        self.key = read("id_ed25519")
        self.host = host
        self.port = port


class Harness:
    """The run's folders, recorders, servers, driver and current session."""

    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="tessoran-studio-window-")
        self.home = os.path.join(self.work, "home")
        self.bin = os.path.join(self.work, "bin")
        self.opened_file = os.path.join(self.work, "opened.txt")
        self.terminals_file = os.path.join(self.work, "terminals.txt")
        self.children = []
        self.services = {}
        self._sshd = None
        os.makedirs(self.bin)
        self._write_recorder("xdg-open", self.opened_file)
        self._write_recorder("x-terminal-emulator", self.terminals_file)
        os.symlink(os.path.join(args.fixtures, "tessoran"), os.path.join(self.bin, "tessoran"))
        if args.fake_npm:
            os.symlink(os.path.join(args.fixtures, "fake-npm", "npm"), os.path.join(self.bin, "npm"))

        self.xvfb, display = self._start_display()
        self.env = dict(os.environ)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.update({
            "DISPLAY": display,
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.work, "data"),
            "XDG_CACHE_HOME": os.path.join(self.work, "cache"),
            "XDG_CONFIG_HOME": os.path.join(self.work, "config"),
            "XDG_RUNTIME_DIR": os.path.join(self.work, "runtime"),
            "PATH": self.bin + os.pathsep + os.environ.get("PATH", ""),
            "NO_AT_BRIDGE": "1",
            # Xvfb has only Mesa's software GL, in which the web process's Skia GPU workers have
            # crashed the page now and then (a general protection fault in swrast_dri.so): the
            # pages are painted by Skia on the CPU instead.
            "WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1",
        })
        for name in ("HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(self.env[name], mode=0o700)
        self.keyring = None if args.no_keyring else self._start_keyring()

        port = free_port()
        self.driver = subprocess.Popen([args.driver, f"--port={port}"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(self.driver)
        self.base = f"http://127.0.0.1:{port}"

        def ready():
            try:
                urllib.request.urlopen(self.base + "/status", timeout=2).read()
                return True
            except OSError:
                return False

        if not wait_for(ready, timeout=15):
            raise RuntimeError("WebKitWebDriver did not start")
        self.session = Session(self.base, args.program)

    # ---- the run's environment --------------------------------------------------------------

    def _write_recorder(self, name, log):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{log}'\n")
        os.chmod(path, 0o755)

    def _start_display(self):
        read, write = os.pipe()
        # -noreset: by default the server resets when its last client leaves, and a restart's new
        # program connects just then; on a busy machine its connection was reset, or accepted and
        # never answered (the program waited in XOpenDisplay and its WebDriver session never came).
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1400x1000x24",
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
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

    def _start_keyring(self):
        if not shutil.which("gnome-keyring-daemon"):
            return None
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock",
                                    "--components=secrets"], env=self.env, stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The password of the test's own login keyring, which the daemon creates unlocked: the
        # sentinel, so that the secret scan after the run finds it wherever it leaked to.
        keyring.stdin.write(self.sentinels()["password"].encode())
        keyring.stdin.close()
        wait_for(lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
            env=self.env, capture_output=True, text=True).stdout.strip().endswith("true"),
            timeout=10)
        return keyring

    def sentinels(self):
        """The secrets every test hands out (tests/fixtures/sentinel-secrets.json)."""
        with open(os.path.join(self.args.fixtures, "sentinel-secrets.json")) as f:
            return json.load(f)

    def has_keyring(self):
        return self.keyring is not None

    def opened_lines(self):
        return read_lines(self.opened_file)

    def terminal_lines(self):
        return read_lines(self.terminals_file)

    def start_child(self, argv, **kwargs):
        child = subprocess.Popen(argv, **kwargs)
        self.children.append(child)
        return child

    # ---- the runtime CLI double -------------------------------------------------------------

    def double_dir(self, user=None):
        return os.path.join(user.home if user else self.home, ".tessoran-double")

    def write_scenario(self, scenario, user=None):
        write_json(os.path.join(self.double_dir(user), "scenario.json"), scenario,
                   owner=user.name if user else None)

    def write_double_state(self, gateway_running, user=None, installed=True):
        state = {"gateway": {"running": gateway_running, "installed": installed}, "plugins": {}}
        write_json(os.path.join(self.double_dir(user), "state.json"), state,
                   owner=user.name if user else None)

    def double_calls(self, user=None):
        return [json.loads(line)["argv"]
                for line in read_lines(os.path.join(self.double_dir(user), "calls.jsonl"))]

    # ---- the test SSH server ------------------------------------------------------------------

    def sshd(self):
        """(host, port, {"cli": SshUser, "bare": SshUser}), or a reason to skip as a text."""
        if self._sshd is not None:
            return self._sshd
        folder = self.args.sshd_dir
        if not folder or not os.path.isdir(folder):
            return "no test sshd folder was given"
        if os.path.exists(os.path.join(folder, "unavailable")):
            with open(os.path.join(folder, "unavailable"), encoding="utf-8") as f:
                return "no test sshd: " + f.read().strip()
        if not os.path.exists(os.path.join(folder, "port")):
            return "no test sshd: the fixture did not start one"
        with open(os.path.join(folder, "port"), encoding="utf-8") as f:
            port = int(f.read())
        if os.environ.get("STUDIO_IN_NETNS"):
            # The fixture's server listens outside this namespace: one more inside it.
            port = free_port()
            server = self.start_child(
                ["/usr/sbin/sshd", "-D", "-f", os.path.join(folder, "sshd_config"), "-p", str(port),
                 "-o", "PidFile=none", "-E", os.path.join(self.work, "sshd.log")])
            if not wait_for(lambda: _accepts(port), timeout=10):
                server.kill()
                return "the test sshd did not start inside the namespace"
        users = {role: SshUser(os.path.join(folder, "users", role), "127.0.0.1", port)
                 for role in ("cli", "bare")}
        self._sshd = ("127.0.0.1", port, users)
        return self._sshd

    # ---- the program --------------------------------------------------------------------------

    def _programs(self):
        """Process ids of this run's program (its executable, with this run's home)."""
        program = os.path.realpath(self.args.program)
        home = ("HOME=" + self.home).encode()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.path.realpath(f"/proc/{entry}/exe") != program:
                    continue
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if home in environ.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
        return found

    def restart(self):
        """Closes the program and starts it again on the same home."""
        before = self._programs()
        self.session.close()
        # The closed program may take seconds to end (its workers finish first); the next one
        # starts only once it has gone, so that two programs never share the home.
        if not wait_for(lambda: not any(_running(pid) for pid in before), timeout=60):
            for pid in before:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        self.session = Session(self.base, self.args.program)
        self.wait_ready()
        for service in self.services:
            self._point(service)
        return self.session

    def wait_ready(self, timeout=20):
        ready = wait_for(lambda: self.session.run(
            "const r = document.getElementById('app-root'); return !!r && r.dataset.ready === 'true';"),
            timeout=timeout)
        if not ready:
            raise AssertionError("the page never marked itself ready")

    def seed_local_storage(self, items):
        """Sets local storage items and reloads the page, which reads them at its start."""
        # The page writes a pending list when it is hidden; the seed is set again after that.
        self.session.run(
            "const items = arguments[0];"
            "const seed = () => { for (const [k, v] of Object.entries(items))"
            "  v === null ? localStorage.removeItem(k) : localStorage.setItem(k, v); };"
            "seed(); window.addEventListener('pagehide', seed); window.seededHere = true;"
            "location.reload();", items)
        # The old document may still answer for a moment: wait for the new one to be ready.
        if not wait_for(lambda: self.session.run(
                "return !window.seededHere && document.readyState === 'complete'"), timeout=20):
            raise AssertionError("the page did not load again after seeding local storage")
        self.wait_ready()

    def seed_records(self, records):
        self.seed_local_storage({"tessoran.instanceRecords.v1": json.dumps(records)})

    def storage(self, key):
        return self.session.run("return localStorage.getItem(arguments[0])", key)

    def language(self):
        return self.session.run("return document.documentElement.lang")

    def set_language(self, language):
        s = self.session
        s.click("#language-select")
        s.click(f"#language-select option[value='{language}']")
        wait_for(lambda: self.language() == language, timeout=5)
        # Under automation the focused select keeps showing its old choice until it loses focus.
        s.run("document.getElementById('language-select').blur()")
        time.sleep(0.3)

    def resize(self, size):
        """Gives the window `size` (width, height) and waits until the page has laid itself out
        in it. Under Xvfb there is no window frame: the page gets the whole window."""
        s = self.session
        width, height = size
        if s.run("return [window.innerWidth, window.innerHeight]") == [width, height]:
            return
        s.rect(width=width, height=height)
        if not wait_for(lambda: s.run("return [window.innerWidth, window.innerHeight]") == [width, height],
                        timeout=10):
            raise AssertionError(f"the window did not take the size {width} x {height}")

    def layout_faults(self):
        return self.session.run(LAYOUT_SCRIPT)

    def screenshot(self, name):
        """Writes `<name>.<lang>.png` under the artifacts folder and answers its path."""
        os.makedirs(self.args.artifacts, exist_ok=True)
        path = os.path.join(self.args.artifacts, f"{name}.{self.language()}.png")
        with open(path, "wb") as f:
            f.write(self.session.screenshot())
        return path

    def raw_keys(self):
        return self.session.run(RAW_KEY_SCRIPT)

    def shell(self, facility, args=None):
        return self.session.settle(
            f"window.__TESSORAN_BRIDGE__.shell({json.dumps(facility)}, {json.dumps(args or {})})")

    def calls(self, clear=False):
        """The commands the page invoked, in order, secrets masked."""
        return self.shell("test.calls", {"clear": clear})["ok"]

    def point_service(self, service, base, ca_file):
        """Points an outside service at a stand-in, for this run and every restart after it."""
        self.services[service] = (base, ca_file)
        return self._point(service)

    def _point(self, service):
        base, ca_file = self.services[service]
        return self.shell("test.endpoints", {"service": service, "base": base, "caFile": ca_file})

    # ---- stand-ins for outside HTTPS services -------------------------------------------------

    def certificate(self):
        """A certificate and key for 127.0.0.1, made once for the run."""
        cert = os.path.join(self.work, "stub-cert.pem")
        key = os.path.join(self.work, "stub-key.pem")
        if not os.path.exists(cert):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                            "-keyout", key, "-out", cert], check=True, capture_output=True)
        return cert, key

    def start_https_server(self, name, replies=None):
        """The stand-in for an outside HTTPS service (tests/fixtures/https-server): its base
        address, CA file and the file it logs each request to."""
        folder = os.path.join(self.work, name)
        os.makedirs(folder, exist_ok=True)
        if replies is not None:
            with open(os.path.join(folder, "reply.json"), "w", encoding="utf-8") as f:
                json.dump(replies, f)
        child = self.start_child([sys.executable, os.path.join(self.args.fixtures, "https-server"),
                                  folder], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return (f"https://127.0.0.1:{int(child.stdout.readline())}", os.path.join(folder, "cert.pem"),
                os.path.join(folder, "requests.jsonl"))

    def start_release_server(self):
        """The code host's release stand-in: base and CA file."""
        base, cert, _ = self.start_https_server("release-server")
        return base, cert

    def fixture_exists(self, name):
        return os.path.exists(os.path.join(self.args.fixtures, name))

    # ---- the end ------------------------------------------------------------------------------

    def stop(self):
        try:
            self.session.close()
        except (WebDriverError, OSError):
            pass
        for child in reversed(self.children):
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
                try:
                    child.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
        if self.keyring:
            self.keyring.terminate()
            self.keyring.wait(timeout=10)
        self.xvfb.terminate()
        self.xvfb.wait(timeout=10)
        shutil.rmtree(self.work, ignore_errors=True)


def _accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


class PageTest(unittest.TestCase):
    """Base of the area tests: the harness's session, ready before each test."""

    @property
    def h(self):
        return H

    @property
    def s(self):
        return H.session

    # The test SSH server's users (`users`, the CLI user as `user`), or why there are none.
    users = None
    user = None
    no_sshd = None

    @classmethod
    def find_sshd(cls):
        found = H.sshd()
        if isinstance(found, str):
            cls.users, cls.user, cls.no_sshd = None, None, found
        else:
            cls.users, cls.user, cls.no_sshd = found[2], found[2]["cli"], None

    def need_sshd(self):
        if self.users is None:
            self.skipTest(self.no_sshd)

    def fill(self, css, text):
        self.s.run(FILL, css, text)

    def choose(self, select_css, value):
        self.s.run(CHOOSE, select_css, value)

    def read(self, css):
        """The element's textContent, or "" while it is not there."""
        return self.s.run("const e = document.querySelector(arguments[0]); return e ? e.textContent : '';", css)

    def wait_text(self, css, predicate, timeout=30):
        self.assertTrue(wait_for(lambda: predicate(self.read(css)), timeout=timeout),
                        f"{css} never matched; it reads {self.read(css)!r}")

    def shown(self, css):
        """The element's rendered text, or None while it is not there (read in one step: views re-draw)."""
        return self.s.run("const e = document.querySelector(arguments[0]); return e ? e.innerText : null", css)

    def wait_shown(self, css, wanted, timeout=60):
        ok = wait_for(lambda: wanted in (self.shown(css) or ""), timeout=timeout)
        self.assertTrue(ok, f"{css} never showed {wanted!r}: {self.shown(css)!r}")

    def open_card(self, card_id, reopen=True):
        """Opens the card's workspace; from the list again unless `reopen` is off and it is open."""
        s = self.s
        if not reopen and s.run("const w = document.getElementById('instance-workspace');"
                                " return !!w && w.dataset.cardId === arguments[0];", card_id):
            return
        if s.elements("#instance-workspace"):
            s.click("#nav-instances")
            wait_for(lambda: not s.elements("#instance-workspace"))
        s.click(f'[data-card-id="{card_id}"]')
        self.assertTrue(wait_for(lambda: s.elements("#instance-workspace"), timeout=20))

    def show_tab(self, tab):
        self.s.click(f"#tab-{tab}")
        self.assertTrue(wait_for(lambda: self.s.run(
            "return document.getElementById('instance-workspace').dataset.shownTab") == tab, timeout=10))

    def config(self, user=None):
        """The runtime's configuration here or in a test SSH user's home; {} while there is none."""
        home = user.home if user else self.h.home
        try:
            with open(os.path.join(home, ".tessoran", "tessoran.json"), encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def dialog_closed(self, dialog_id, timeout=60):
        self.assertTrue(wait_for(lambda: not self.s.run(
            "return !!document.getElementById(arguments[0])", dialog_id), timeout=timeout),
            f"{dialog_id} did not close: " + str(self.s.run(
                "const e = document.getElementById(arguments[0]); return e && e.innerText;", dialog_id)))

    def open_tab(self, card_id, tab):
        """The card's workspace on `tab`, opened only if another card's (or none) shows."""
        self.open_card(card_id, reopen=False)
        self.s.click(f"#tab-{tab}")
        self.assertTrue(wait_for(lambda: self.s.elements(f"#{tab}-tab"), timeout=10))

    def assert_no_raw_keys(self, where):
        self.assertEqual(H.raw_keys(), [], f"raw message keys shown on {where} ({H.language()})")

    def assert_fits(self, where):
        """What the window shows now passes the layout check (LAYOUT_SCRIPT)."""
        faults = H.layout_faults()
        if faults:
            size = self.s.run("return innerWidth + ' x ' + innerHeight")
            self.fail(f"layout faults on {where} ({H.language()}, {size}):\n" + "\n".join(faults))

    def shoot_checked(self, name, set_language, prepare=lambda: None, undo=lambda: None, check=lambda: None):
        """Screenshots `name` in English and in Chinese, each at the test size and at the window's
        minimum (`<name>-min`), each with the raw-key and the layout check and `check()`: `prepare`
        shows it, `undo` takes it away again, once per language. Ends in English at the test size."""
        paths = []
        sizes = [TEST_SIZE, MINIMUM_SIZE]
        try:
            for language in ("en-US", "zh-CN"):
                set_language(language)
                prepare()
                self.assert_no_raw_keys(name)
                for size in sizes:
                    H.resize(size)
                    self.s.settle(PAINTED)
                    self.assert_fits(name)
                    check()
                    paths.append(H.screenshot(name if size == TEST_SIZE else name + "-min"))
                sizes.reverse()  # the next language starts at the size this one ended at
                undo()
        finally:
            H.resize(TEST_SIZE)
        set_language("en-US")
        return paths

    def shoot_both_languages(self, name, prepare=lambda: None, undo=lambda: None, check=lambda: None):
        """`shoot_checked` through the top bar's language select (which takes no clicks under a
        dialog: `prepare` opens one, `undo` closes it)."""
        return self.shoot_checked(name, H.set_language, prepare, undo, check)

    def page_language(self, language):
        # The language select takes no clicks while a dialog holds the page: it is changed by script.
        self.s.run("const select = document.getElementById('language-select');"
                   "select.value = arguments[0];"
                   "select.dispatchEvent(new Event('change', {bubbles: true}));", language)
        self.assertTrue(wait_for(lambda: self.h.language() == language, timeout=5))
        time.sleep(0.3)

    def shoot_under_dialog(self, name, check=lambda: None):
        """`shoot_checked` while a dialog is open."""
        return self.shoot_checked(name, self.page_language, check=check)


def main():
    global H
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--driver", default="WebKitWebDriver")
    parser.add_argument("--sshd-dir")
    parser.add_argument("--fake-npm", action="store_true")
    parser.add_argument("--no-keyring", action="store_true")
    args, rest = parser.parse_known_args()
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        sys.exit("run this under dbus-run-session")
    H = Harness(args)
    try:
        result = unittest.main(module="__main__", argv=[sys.argv[0], "-v"] + rest, exit=False).result
    finally:
        H.stop()
    sys.exit(0 if result.wasSuccessful() else 1)
