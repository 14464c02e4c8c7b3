#!/usr/bin/env bash
# Runs the real program: without a display it must end with 1 and the GLFW error line; with one it must show
# its window (a screenshot is written to the output folder and checked for the theme's colours and text),
# close when asked the way a window manager asks, and end with 0.
#
# Usage: smoke_window.sh <quillmere> <x11_window_tool> <output folder>
set -uo pipefail
bin=$1 tool=$2 out=$3
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done
  exit 1
}

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state
mkdir -p "$HOME"

# No settings folder to be had.
env -u HOME -u XDG_CONFIG_HOME "$bin" >"$work/nohome.log" 2>&1
rc=$?
[ $rc -eq 255 ] || fail "without HOME the exit code is $rc, not 255 (-1)"
grep -q "Could not get Application Support directory. Exiting" "$work/nohome.log" || fail "no settings-folder error"

# No display.
env -u DISPLAY -u WAYLAND_DISPLAY "$bin" >"$work/nodisplay.log" 2>&1
rc=$?
[ $rc -eq 1 ] || fail "without a display the exit code is $rc, not 1"
grep -q "GLFW Error [0-9]*: " "$work/nodisplay.log" || fail "no GLFW error line without a display"

if [ -z "${DISPLAY:-}" ]; then
  echo "no X display: window part skipped"
  exit 77
fi

"$bin" >"$work/run.log" 2>&1 &
pid=$!
win=$(timeout 30 xdotool search --sync --name '^quillmere$' | head -n 1)
[ -n "$win" ] || fail "no window named quillmere within 30 s"
# Nobody is logged in: the login popup's input fields, buttons and text in the house theme's colours, once
# the first frames are drawn (fonts are built after the window opens).
shot_ok=
for _ in $(seq 60); do
  if "$tool" shot "$win" "$out/quillmere_window.png" fcfcfa ff6600 1a1714 >"$work/shot.log" 2>&1; then
    shot_ok=1
    break
  fi
  sleep 0.5
done
cat "$work/shot.log"
[ -n "$shot_ok" ] || fail "the window never showed the theme's colours and text"
"$tool" close "$win" || fail "could not ask the window to close"
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
wait "$pid"
rc=$?
pid=
[ $rc -eq 0 ] || fail "the program ended with $rc after its window was closed"

settings=$XDG_CONFIG_HOME/quillmere/settings.toml
[ -f "$settings" ] || fail "no settings file written"
grep -q "^address = 'localhost'$" "$settings" || fail "the default server is not localhost"
[ "$(stat -c %a "$XDG_CONFIG_HOME/quillmere")" = 700 ] || fail "the settings folder is not private"
grep -q "Start thread_ui" "$work/run.log" || fail "no start line"
grep -q "Exit thread_ui" "$work/run.log" || fail "no exit line"
echo "window test passed; screenshot: $out/quillmere_window.png"
