"""Checks the workspace page in a real WebKitGTK view: the contract the desktop shell relies on
(session under "pocketbase_auth", theme under "mode-watcher-mode" with the class "dark",
"/auth/login", link clicks routed without a reload, downloads).

usage: xvfb-run -a python3 page_test.py PATH-TO-kestrova-workspace
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402


class Page:
    def __init__(self, base, bridge=None):
        self.base = base
        self.data_dir = tempfile.mkdtemp(prefix="page-test-webkit-")
        manager = WebKit2.WebsiteDataManager(base_data_directory=self.data_dir, base_cache_directory=self.data_dir)
        self.context = WebKit2.WebContext.new_with_website_data_manager(manager)
        self.downloads = []
        self.context.connect("download-started", self._on_download)
        self.view = WebKit2.WebView.new_with_context(self.context)
        self.finished_loads = 0
        self.view.connect("load-changed", self._on_load_changed)
        if bridge:
            self.view.get_user_content_manager().add_script(WebKit2.UserScript(
                bridge, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                WebKit2.UserScriptInjectionTime.START, None, None))
        window = Gtk.OffscreenWindow()
        window.add(self.view)
        window.show_all()

    def _on_load_changed(self, _view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            self.finished_loads += 1

    def _on_download(self, _context, download):
        self.downloads.append(download.get_request().get_uri())
        download.cancel()

    def spin(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            Gtk.main_iteration_do(False)
            time.sleep(0.005)

    def eval(self, script):
        result = {}

        def done(view, res):
            try:
                value = view.evaluate_javascript_finish(res)
                result["value"] = json.loads(value.to_json(0) or "null")
            except GLib.Error as e:
                result["error"] = e.message

        self.view.evaluate_javascript(script, -1, None, None, None, done)
        end = time.monotonic() + 10
        while not result and time.monotonic() < end:
            Gtk.main_iteration_do(False)
            time.sleep(0.002)
        if "error" in result:
            raise AssertionError(f"script failed: {result['error']}: {script}")
        return result.get("value")

    # Returns once the new document has loaded: until then conditions would still be read from
    # the page before it, which may be the same route.
    def load(self, path, seconds=15):
        before = self.finished_loads
        self.view.load_uri(self.base + path)
        end = time.monotonic() + seconds
        while self.finished_loads == before:
            if time.monotonic() > end:
                raise AssertionError(f"timed out loading {path}")
            self.spin(0.01)

    def wait_for(self, condition, what, seconds=15):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                if self.eval(f"Boolean({condition})"):
                    return
            except AssertionError:
                pass
            self.spin(0.05)
        state = self.eval("location.pathname + ' | ' + (document.body ? document.body.textContent : '')")
        raise AssertionError(f"timed out waiting for {what}: {state}")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def run(page):
    results = []

    def case(name):
        def wrap(fn):
            fn()
            results.append(name)
            print(f"ok - {name}", flush=True)
        return wrap

    @case("a visitor without a session lands on /auth/login")
    def _():
        page.load("/")
        page.wait_for("location.pathname === '/auth/login' && document.querySelector('form.login')", "the login form")

    @case("signing in keeps the SDK's session under pocketbase_auth and shows the boards")
    def _():
        page.eval("""
            const f = document.querySelector('form.login');
            f.email.value = 'demo@kestrova.test';
            f.password.value = 'kestrova-demo';
            f.requestSubmit();
        """)
        page.wait_for("location.pathname === '/' && document.body.textContent.includes('Roadmap')", "the boards")
        stored = page.eval("JSON.parse(localStorage.getItem('pocketbase_auth'))")
        check(stored and stored.get("token", "").count(".") == 2, f"stored session {stored}")
        text = page.eval("document.body.textContent")
        check("Clients / Acme" in text and "Inbox" in text, f"boards page: {text}")

    @case("a same-origin link click changes the route without a reload")
    def _():
        page.eval("window.__marker = 42; document.querySelector('a[href=\"/board/brdlaunch000001\"]').click()")
        page.wait_for("location.pathname === '/board/brdlaunch000001' && document.body.textContent.includes('Welcome to Kestrova')", "the board")
        check(page.eval("window.__marker") == 42, "the page reloaded on a link click")
        text = page.eval("document.body.textContent")
        check("Launch draft (deleted)" not in text, "a deleted card is shown")

    @case("a card file starts a download")
    def _():
        page.eval("document.querySelector('a.download').click()")
        end = time.monotonic() + 10
        while not page.downloads and time.monotonic() < end:
            page.spin(0.05)
        check(page.downloads and "download=1" in page.downloads[0], f"downloads {page.downloads}")

    @case("the theme follows mode-watcher-mode and marks dark on the root")
    def _():
        page.eval("localStorage.setItem('mode-watcher-mode', 'dark')")
        page.load("/")
        page.wait_for("document.body && document.body.textContent.includes('Roadmap')", "the boards after reload")
        check(page.eval("document.documentElement.classList.contains('dark')"), "dark theme not marked")
        page.eval("document.getElementById('theme').click()")
        check(page.eval("localStorage.getItem('mode-watcher-mode')") == "system", "theme button did not store the mode")
        page.eval("localStorage.setItem('mode-watcher-mode', 'light')")
        page.load("/")
        page.wait_for("document.body && document.body.textContent.includes('Roadmap')", "the boards after reload")
        check(not page.eval("document.documentElement.classList.contains('dark')"), "light theme marked dark")

    @case("a session handed over as a bare token is restored on load")
    def _():
        token = page.eval("JSON.parse(localStorage.getItem('pocketbase_auth')).token")
        page.eval("localStorage.clear(); localStorage.setItem('pocketbase_auth', JSON.stringify({token: %s, record: null}))" % json.dumps(token))
        page.load("/board/brdlaunch000001?cards=crdwelcome00001")
        page.wait_for("document.querySelector('#card-crdwelcome00001.selected')", "the selected card")
        page.wait_for("document.getElementById('who').textContent === 'Demo User'", "the user's name")

    @case("signing out drops pocketbase_auth and goes to /auth/login")
    def _():
        page.eval("document.getElementById('signout').click()")
        page.wait_for("location.pathname === '/auth/login'", "the login page")
        check(page.eval("localStorage.getItem('pocketbase_auth')") is None, "the session is still stored")

    @case("a stored session that no longer works leads to /auth/login")
    def _():
        page.eval("localStorage.setItem('pocketbase_auth', JSON.stringify({token: 'aaa.bbb.ccc', record: null}))")
        page.load("/")
        page.wait_for("location.pathname === '/auth/login'", "the login page")

    @case("without the desktop bridge the page offers no desktop settings")
    def _():
        page.load("/auth/login")
        page.wait_for("document.querySelector('form.login')", "the login form")
        check(page.eval("document.getElementById('desktop-settings').hidden") is True, "the entry shows in a browser")

    @case("a scenario page without the desktop bridge reports that")
    def _():
        page.load("/scenario/bridge")
        page.wait_for("document.getElementById('report')", "the report")
        check(page.eval("JSON.parse(document.getElementById('report').textContent).bridge") is False, "bridge seen")

    return results


# A stand-in for the desktop's bridge object, defined the way the shell defines it.
BRIDGE_STUB = """
window.__handedTokens = [];
window.__invoked = [];
Object.defineProperty(window, '__KESTROVA_DESKTOP__', {
  value: Object.freeze({
    version: '0.1.8', platform: 'linux',
    invoke: (command, args) => (window.__invoked.push(command), command === 'refused'
      ? Promise.reject('Command refused not allowed by ACL')
      : Promise.resolve({ command, args })),
    info: () => Promise.resolve({ app: 'stub' }),
    setAuthToken: (token) => { window.__handedTokens.push(token); return Promise.resolve(null); },
    openCapture: () => Promise.resolve(null),
    downloads: true,
  }),
  writable: false, configurable: false,
});
"""


def run_bridge(page, reports):
    results = []

    # Signing in and out happen without a reload, so the page hands each change over itself.
    page.load("/auth/login")
    page.wait_for("document.querySelector('form.login')", "the login form")
    page.eval("""
        const f = document.querySelector('form.login');
        f.email.value = 'demo@kestrova.test';
        f.password.value = 'kestrova-demo';
        f.requestSubmit();
    """)
    page.wait_for("location.pathname === '/' && window.__handedTokens.length === 1", "the session handed over")
    token = page.eval("JSON.parse(localStorage.getItem('pocketbase_auth')).token")
    check(page.eval("window.__handedTokens") == [token], f"handed {page.eval('window.__handedTokens')}")
    page.eval("document.getElementById('signout').click()")
    page.wait_for("location.pathname === '/auth/login'", "the login page")
    check(page.eval("window.__handedTokens") == [token, ""], f"handed {page.eval('window.__handedTokens')}")
    results.append("sign-in and sign-out")
    print("ok - signing in and out hands the session to the desktop", flush=True)

    # The way into the desktop's settings where the desktop shows no tray.
    page.wait_for("!document.getElementById('desktop-settings').hidden", "the desktop settings entry")
    page.eval("window.__invoked = []; document.getElementById('desktop-settings').click()")
    page.wait_for("window.__invoked.length === 1", "the entry's call")
    check(page.eval("window.__invoked") == ["open_settings"], f"invoked {page.eval('window.__invoked')}")
    results.append("desktop settings")
    print("ok - the desktop settings entry opens the desktop's settings", flush=True)

    cases = [
        ("/scenario/bridge", {"bridge": True, "version": "0.1.8", "platform": "linux", "downloads": True,
                              "frozen": True, "replaceable": False}),
        ("/scenario/info", {"result": {"app": "stub"}}),
        ("/scenario/call?command=open_capture&args=%7B%22x%22%3A1%7D", {"result": {"command": "open_capture", "args": {"x": 1}}}),
        ("/scenario/call?command=refused", {"error": "Command refused not allowed by ACL"}),
    ]
    for path, want in cases:
        page.load(path)
        page.wait_for(f"location.pathname + location.search === {json.dumps(path)} && document.getElementById('report')",
                      f"the report of {path}")
        got = reports()[-1]
        for key, value in want.items():
            check(got.get(key) == value, f"{path}: {key} = {got.get(key)!r}, want {value!r}")
        results.append(path)
        print(f"ok - a scenario page with the bridge reports {path}", flush=True)
    return results


def main():
    binary = sys.argv[1]
    page_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "page")
    data = tempfile.mkdtemp(prefix="page-test-data-")
    server = subprocess.Popen([binary, "serve", "--port", "0", "--data", data, "--page", page_dir, "--control"],
                              stdout=subprocess.PIPE, text=True)
    page = bridged = None
    try:
        line = server.stdout.readline().strip()
        check(line.startswith("listening "), f"unexpected first line {line!r}")
        page = Page(line[len("listening "):])
        passed = run(page)
        base = page.base

        def reports():
            with urllib.request.urlopen(base + "/__control/reports") as r:
                return json.load(r)["reports"]

        bridged = Page(base, BRIDGE_STUB)
        passed += run_bridge(bridged, reports)
        print(f"{len(passed)} passed, 0 failed")
        return 0
    except AssertionError as e:
        print(f"not ok - {e}")
        return 1
    finally:
        server.terminate()
        server.wait(timeout=10)
        shutil.rmtree(data, ignore_errors=True)
        for p in (page, bridged):
            if p:
                shutil.rmtree(p.data_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
