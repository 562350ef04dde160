#!/usr/bin/python3
# The typing benchmark's peers outside the app, each a small window of its own in the
# same X server as the app:
#   gtk     a bare GTK 3 entry. Each typed key is timed from the key event's X server
#           time stamp (the moment the key reached the X server, so time spent queued
#           behind a busy toolkit counts) to the end of the first frame painted after
#           the entry took the character (the frame clock's after-paint). Both clocks
#           are CLOCK_MONOTONIC, the X server's in whole milliseconds.
#   webkit  a bare WebKitGTK view (the app's engine and settings, no app) showing one
#           <input>, timed inside the page exactly as the app's page is timed.
#
# Driven over stdin/stdout, one line each way:
#   stdout "ready"                 once the window is shown (and the page loaded)
#   stdin  "clear"  -> "cleared"   empties the field, forgets the records and answers
#                                  once the window has been painted again
#   stdin  "dump"   -> one JSON line {"value": text, "records": [{key, stamp, handled, painted}]}
#   stdin  "quit" (or end of input) ends the program
#   typing-native-peer.py gtk|webkit <window title>
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

MODE = sys.argv[1] if len(sys.argv) > 1 else "gtk"
TITLE = sys.argv[2] if len(sys.argv) > 2 else f"typing {MODE} peer"

# The page of the webkit peer: the same records as the benchmark's harness in the
# app's page (keydown time stamp, moment handled, end of the frame painted after the
# input event).
PAGE = """<!doctype html><html><body style="margin:0">
<input id="field" style="margin:8px;width:240px;font-size:14px">
<script>
  const state = { records: [] };
  const field = document.getElementById("field");
  document.addEventListener("keydown", (e) => {
    if (e.key.length !== 1 || e.ctrlKey) return;
    state.records.push({ key: e.key, stamp: e.timeStamp, handled: performance.now(), painted: null, value: null });
  }, true);
  document.addEventListener("input", () => {
    const rec = state.records[state.records.length - 1];
    if (!rec || rec.value !== null) return;
    rec.value = field.value;
    requestAnimationFrame(() => setTimeout(() => { rec.painted = performance.now(); }, 0));
  }, true);
  window.__typing = state;
  field.focus();
</script></body></html>"""


def now_ms():
    return GLib.get_monotonic_time() / 1000.0


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()
    return False


class GtkPeer:
    def __init__(self, window):
        self.records = []
        self.waiting = None  # the record whose character awaits its frame
        self.clearing = False  # "cleared" is said once the emptied entry is painted
        self.window = window
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, margin=8)
        self.entry = Gtk.Entry()
        box.pack_start(self.entry, False, False, 0)
        window.add(box)
        window.connect("key-press-event", self.on_key)
        self.entry.connect("changed", self.on_changed)
        window.show_all()
        self.entry.grab_focus()
        window.get_frame_clock().connect("after-paint", self.on_after_paint)
        GLib.idle_add(say, "ready")

    def on_key(self, _widget, event):
        # Only keys that type a character (not Shift and the like).
        if event.string and len(event.string) == 1 and event.string.isprintable():
            self.records.append({"key": event.string, "stamp": float(event.time), "handled": now_ms(), "painted": None})
        return False

    def on_changed(self, _entry):
        if self.records and self.records[-1]["painted"] is None:
            self.waiting = self.records[-1]

    def on_after_paint(self, _clock):
        if self.clearing:
            self.clearing = False
            say("cleared")
        if self.waiting is not None:
            self.waiting["painted"] = now_ms()
            self.waiting = None

    def clear(self):
        self.entry.set_text("")
        self.records = []
        self.waiting = None
        self.clearing = True
        self.window.queue_draw()

    def dump(self):
        say(json.dumps({"value": self.entry.get_text(), "records": self.records}))


class WebKitPeer:
    def __init__(self, window):
        gi.require_version("WebKit2", "4.1")
        from gi.repository import WebKit2

        self.view = WebKit2.WebView()
        # As the app's own view is set up.
        self.view.get_settings().set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
        window.add(self.view)
        window.show_all()
        self.view.connect("load-changed", lambda _v, event: event == WebKit2.LoadEvent.FINISHED and say("ready"))
        self.view.load_html(PAGE, "about:blank")

    def run(self, body, then):
        """Runs the function body in the page and hands its (awaited) string answer on."""

        def done(view, result):
            value = view.call_async_javascript_function_finish(result)
            then(value.to_string() if value is not None else "")

        self.view.call_async_javascript_function(body, -1, None, None, None, None, done)

    def clear(self):
        # Answered from a frame painted after the field was emptied.
        self.run(
            'window.__typing.records = []; document.getElementById("field").value = "";'
            'return new Promise((done) => requestAnimationFrame(() => setTimeout(() => done("cleared"), 0)));',
            say,
        )

    def dump(self):
        self.run('return JSON.stringify({ value: document.getElementById("field").value, records: window.__typing.records });', say)


def on_command(_channel, condition):
    line = sys.stdin.readline() if condition & GLib.IO_IN else ""
    cmd = line.strip()
    if cmd == "clear":
        peer.clear()
    elif cmd == "dump":
        peer.dump()
    elif cmd == "quit" or line == "":
        Gtk.main_quit()
        return False
    return True


window = Gtk.Window(title=TITLE)
window.connect("destroy", Gtk.main_quit)
# Small and in a corner of the screen, so it hides little of the app's window.
window.set_default_size(300, 48)
window.move(0 if MODE == "gtk" else 300, 752)
peer = GtkPeer(window) if MODE == "gtk" else WebKitPeer(window)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_command)
Gtk.main()
