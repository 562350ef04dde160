#!/usr/bin/python3
# The typing benchmark's native peer: a bare GTK 3 entry in a window of its own, in
# the same X server as the app. It times each typed key the way the page times its
# own: from the key event's X server time stamp (the moment the key reached the X
# server, so time spent queued behind a busy toolkit counts) to the end of the first
# frame painted after the entry took the character (the frame clock's after-paint).
# Both clocks are CLOCK_MONOTONIC, the X server's in whole milliseconds.
#
# Driven over stdin/stdout, one line each way:
#   stdout "ready"                 once the window is shown
#   stdin  "clear"  -> "cleared"   empties the entry, forgets the records and answers
#                                  once the window has been painted again
#   stdin  "dump"   -> one JSON line {"value": text, "records": [{key, stamp, handled, painted}]}
#   stdin  "quit" (or end of input) ends the program
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

TITLE = sys.argv[1] if len(sys.argv) > 1 else "typing native peer"


def now_ms():
    return GLib.get_monotonic_time() / 1000.0


class Peer:
    def __init__(self):
        self.records = []
        self.waiting = None  # the record whose character awaits its frame
        self.clearing = False  # "cleared" is said once the emptied entry is painted
        self.window = Gtk.Window(title=TITLE)
        # Small and in a corner of the screen, so it hides little of the app's window.
        self.window.set_default_size(300, 48)
        self.window.move(0, 752)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, margin=8)
        self.entry = Gtk.Entry()
        box.pack_start(self.entry, False, False, 0)
        self.window.add(box)
        self.window.connect("key-press-event", self.on_key)
        self.entry.connect("changed", self.on_changed)
        self.window.connect("destroy", Gtk.main_quit)
        self.window.show_all()
        self.entry.grab_focus()
        self.window.get_frame_clock().connect("after-paint", self.on_after_paint)
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, self.on_command)
        GLib.idle_add(self.say, "ready")

    def say(self, line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()
        return False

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
            self.say("cleared")
        if self.waiting is not None:
            self.waiting["painted"] = now_ms()
            self.waiting = None

    def on_command(self, channel, condition):
        line = sys.stdin.readline() if condition & GLib.IO_IN else ""
        cmd = line.strip()
        if cmd == "clear":
            self.entry.set_text("")
            self.records = []
            self.waiting = None
            self.clearing = True
            self.window.queue_draw()
        elif cmd == "dump":
            self.say(json.dumps({"value": self.entry.get_text(), "records": self.records}))
        elif cmd == "quit" or line == "":
            Gtk.main_quit()
            return False
        return True


Peer()
Gtk.main()
