#!/usr/bin/env python3
"""Drives headless Chromium through its DevTools protocol over a pipe (no
network port, no extra modules), for tests and benchmarks of the pages.

  drive_browser.py STEP...

Steps run in order, each one argument:
  open:URL          open URL in a new tab (and wait for it to load)
  wait:EXPR         wait until the JavaScript expression is true (30 s at most)
  type:TEXT         type TEXT into the focused element (the page's autofocus)
  focus:SELECTOR    focus an element
  click:SELECTOR    click an element, as a person would, with the mouse
  eval:EXPR         print the expression's value on a line: a string as it
                    is (its line breaks as spaces), anything else as JSON
Exits 1, saying which step, when a step fails or a wait times out.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="quarnel-browser-")
        to_child, self.out = os.pipe()
        self.inp, from_child = os.pipe()

        def wire():
            # The protocol's pipe is fds 3 (commands) and 4 (answers).
            a, b = os.dup(to_child), os.dup(from_child)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.proc = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--user-data-dir=" + self.profile, "--remote-debugging-pipe", "about:blank"],
            preexec_fn=wire, close_fds=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_child)
        os.close(from_child)
        self.buffer = b""
        self.next_id = 0
        self.session = None

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.out, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.buffer:
                chunk = os.read(self.inp, 1 << 20)
                if not chunk:
                    raise RuntimeError("the browser went away")
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait(self, expression, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                if self.evaluate(expression):
                    return
            except RuntimeError:
                pass  # the page is between documents
            time.sleep(0.02)
        raise RuntimeError(f"timed out waiting for {expression}")

    def open(self, url):
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.call("Page.enable")
        self.call("Page.navigate", {"url": url})
        self.wait("document.readyState === 'complete' && location.href !== 'about:blank'")

    def click(self, selector):
        box = self.evaluate(
            f"(function(){{var e=document.querySelector({json.dumps(selector)});if(!e)return null;"
            "e.scrollIntoView();var r=e.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
        if not box:
            raise RuntimeError(f"nothing matches {selector}")
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent",
                      {"type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1})

    def close(self):
        try:
            self.call("Browser.close", session=False)
        except (RuntimeError, OSError):
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def main(steps):
    browser = Browser()
    try:
        for step in steps:
            kind, _, arg = step.partition(":")
            try:
                if kind == "open":
                    browser.open(arg)
                elif kind == "wait":
                    browser.wait(arg)
                elif kind == "type":
                    browser.call("Input.insertText", {"text": arg})
                elif kind == "focus":
                    browser.evaluate(f"document.querySelector({json.dumps(arg)}).focus()")
                elif kind == "click":
                    browser.click(arg)
                elif kind == "eval":
                    value = browser.evaluate(arg)
                    shown = value.replace("\n", " ") if isinstance(value, str) else json.dumps(value, ensure_ascii=False)
                    print(shown, flush=True)
                else:
                    raise RuntimeError("unknown step")
            except RuntimeError as e:
                print(f"step {step!r} failed: {e}", file=sys.stderr)
                return 1
        return 0
    finally:
        browser.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
