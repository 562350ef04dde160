# Sourced by the front-end benchmarks, which run in the product's own window
# (ROOT set first): finds the program and the WebDriver client, and runs a
# command in a display.
BUILD="${BUILD_DIR:-$ROOT/build}"
export DRAVELO_DESKTOP="${DRAVELO_DESKTOP:-$BUILD/dravelo-desktop}"
[ -x "$DRAVELO_DESKTOP" ] || { echo "bench: $DRAVELO_DESKTOP is missing; build it first" >&2; exit 1; }
[ -d "$ROOT/tests/e2e/node_modules/selenium-webdriver" ] || (cd "$ROOT/tests/e2e" && npm ci --no-audit --no-fund >/dev/null)

# Runs the command in a private X display and D-Bus session.
in_private_window() {
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- env NO_AT_BRIDGE=1 "$@" \
    2> >(grep -v -E "^(dbus-daemon|SpiRegistry)" >&2)
}

# Runs the command in the display and session it was started in, or in a
# private one when there is none.
in_window() {
  if [ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    "$@"
  else
    in_private_window "$@"
  fi
}
