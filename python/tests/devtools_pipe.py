"""Headless chromium driven over its DevTools pipe (--remote-debugging-pipe:
commands on the child's fd 3, answers on its fd 4, each a JSON message
ended by a NUL), for page tests that must wait, in real time, until a page
has drawn: chromium's own --screenshot takes its picture when a budget of
virtual time is spent, which a page that draws after asynchronous work
(the player inflates its positions with a DecompressionStream) can miss
on a loaded machine."""
import json
import os
import subprocess
import tempfile
import time


class Browser:
    def __init__(self, chromium, url, width, height):
        self._profile = tempfile.TemporaryDirectory()
        to_child, self._commands = os.pipe()
        self._answers, from_child = os.pipe()

        def wire():  # in the child: its fd 3 reads our commands, fd 4 writes its answers
            os.dup2(to_child, 3)
            os.dup2(from_child, 4)

        arguments = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + self._profile.name, "--enable-logging=stderr", "--v=0",
                     "--hide-scrollbars", f"--window-size={width},{height}", "--remote-debugging-pipe"]
        if os.geteuid() == 0:  # chromium's sandbox refuses to run as root
            arguments.append("--no-sandbox")
        self._log = tempfile.TemporaryFile(mode="w+")
        self._process = subprocess.Popen(arguments + [url], preexec_fn=wire, stdout=subprocess.DEVNULL,
                                         stderr=self._log, close_fds=True, pass_fds=(3, 4))
        os.close(to_child)
        os.close(from_child)
        self._pending = b""
        self._next_id = 0
        page = next(t for t in self.call("Target.getTargets")["targetInfos"] if t["type"] == "page")
        self._session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]
        self.call("Page.enable", session=True)
        # The window's size holds its frame too: the page's own size is set.
        self.call("Emulation.setDeviceMetricsOverride", session=True, width=width, height=height,
                  deviceScaleFactor=1, mobile=False)

    def call(self, method, session=False, **params):
        """Sends one command and returns its result, skipping the events."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self._session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self._pending:
                chunk = os.read(self._answers, 1 << 20)
                if not chunk:
                    raise RuntimeError("chromium closed its DevTools pipe:\n" + self.log())
                self._pending += chunk
            text, self._pending = self._pending.split(b"\0", 1)
            answer = json.loads(text)
            if answer.get("id") != self._next_id:
                continue
            if "error" in answer:
                raise RuntimeError(f"{method}: {answer['error']}")
            return answer["result"]

    def screenshot_png(self):
        import base64
        return base64.b64decode(self.call("Page.captureScreenshot", session=True, format="png")["data"])

    def wait_for(self, check, timeout=60.0, pause=0.25):
        """Screenshots until `check(png bytes)` holds or `timeout` seconds
        pass; returns the last screenshot's value of check and its bytes."""
        deadline = time.monotonic() + timeout
        while True:
            png = self.screenshot_png()
            value = check(png)
            if value or time.monotonic() > deadline:
                return value, png
            time.sleep(pause)

    def log(self):
        self._log.seek(0)
        return self._log.read()

    def console(self):
        return [line for line in self.log().splitlines() if ":CONSOLE" in line]

    def close(self):
        try:
            os.close(self._commands)
            self._process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        finally:
            os.close(self._answers)
            self._profile.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
