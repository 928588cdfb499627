#!/usr/bin/python3
"""Loads a page in WebKitGTK, the web view of the program's window, with an init script (the
fake shell), at a given size, then prints the JSON value of an expression evaluated in it.

Usage (under xvfb-run, with Debian's Python, which has the introspection bindings):
  webkit_probe.py URL WIDTH HEIGHT INIT_SCRIPT_FILE EXPRESSION_FILE
The expression (its value, or what it promises) is evaluated once the page shows its sidebar
and its fonts are ready; it is given 60 s in all. Exit status 1 with a message on standard error when it cannot be read."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

url, width, height, init_file, expression_file = sys.argv[1:6]
with open(init_file, encoding="utf-8") as f:
    init = f.read()
with open(expression_file, encoding="utf-8") as f:
    expression = f.read()

content = WebKit2.UserContentManager()
content.add_script(WebKit2.UserScript(init, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                      WebKit2.UserScriptInjectionTime.START, None, None))
view = WebKit2.WebView.new_with_user_content_manager(content)
window = Gtk.OffscreenWindow()
window.set_default_size(int(width), int(height))
window.add(view)
window.show_all()
result = {"status": 1}

# Waits for the page in the page itself, then evaluates the expression.
script = ("return await new Promise((done) => { const ready = () => document.querySelector('[data-sidebar]') ? "
          "document.fonts.ready.then(() => requestAnimationFrame(() => Promise.resolve(" +
          expression + ").then((value) => done(JSON.stringify(value))))) : setTimeout(ready, 50); ready() })")


def evaluated(source, outcome, _data):
    try:
        value = source.call_async_javascript_function_finish(outcome)
        print(value.to_string())
        result["status"] = 0
    except GLib.Error as error:
        print(f"webkit_probe: {error.message}", file=sys.stderr)
    Gtk.main_quit()


def load_changed(_view, event):
    if event == WebKit2.LoadEvent.FINISHED:
        view.call_async_javascript_function(script, -1, None, None, None, None, evaluated, None)


def timed_out():
    print("webkit_probe: no answer within 60 s", file=sys.stderr)
    Gtk.main_quit()
    return False


view.connect("load-changed", load_changed)
view.load_uri(url)
GLib.timeout_add_seconds(60, timed_out)
Gtk.main()
sys.exit(result["status"])
