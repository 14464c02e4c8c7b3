#!/usr/bin/env bash
# The real program against the stateful test server, driven with xdotool: the client starts pointed at a
# port where nothing listens (the status bar says disconnected), the login popup gets the server's port and
# the credentials typed in, "login" is clicked, the "Syncing" modal shows the download's progress, the
# status bar then says connected, and File > Quit ends the program with 0, having written the snapshot once.
# Before that, a run without a display ends with 1 and the GLFW error line and writes no snapshot.
# Screenshots are kept in the output folder.
#
# Usage: e2e_login.sh <quillmere> <qm-test-server> <x11_window_tool> <output folder>
set -uo pipefail
bin=$1 server=$2 tool=$3 out=$4
work=$(mktemp -d)
pid= server_pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do echo "--- $f"; tail -n 60 "$f"; done
  exit 1
}
command -v xdotool >/dev/null || {
  echo "needs xdotool"
  exit 77
}
[ -n "${DISPLAY:-}" ] || {
  echo "needs an X display"
  exit 77
}

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state
export no_proxy=127.0.0.1
mkdir -p -m 700 "$HOME" "$XDG_CONFIG_HOME/quillmere"
password=e2e-$RANDOM-$RANDOM
user=admin

"$server" --address 127.0.0.1 --parts "${QM_E2E_PARTS:-10000}" --password "$password" >"$work/server.log" 2>&1 &
server_pid=$!
url=
for _ in $(seq 600); do
  url=$(sed -n 's/^quillmere test server at \(http:\/\/[^ ]*\)$/\1/p' "$work/server.log")
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || fail "the test server did not start"
port=${url##*:}
port=${port%%/*}

# The settings name a server port where nothing listens, and the user (for the run without a display: a
# snapshot path exists) or no user (for the real run: the login stores it).
settings() {
  cat >"$XDG_CONFIG_HOME/quillmere/settings.toml" <<TOML
[log]
level = 61440
output = 240
[server]
address = '127.0.0.1'
https = false
port = 1
[ui]
default_view = 1
link_open_browser = true
sync_interval = 60
[user]
username = '$1'
TOML
}
settings "$user"
snapshot=$XDG_CACHE_HOME/quillmere/127.0.0.1_$port/$user/cache.json

# No display: exit 1, the GLFW error, no snapshot anywhere.
env -u DISPLAY -u WAYLAND_DISPLAY "$bin" >"$work/nodisplay.log" 2>&1
rc=$?
[ $rc -eq 1 ] || fail "without a display the exit code is $rc, not 1"
grep -q "GLFW Error [0-9]*: " "$work/nodisplay.log" || fail "no GLFW error line without a display"
[ -z "$(find "$XDG_CACHE_HOME" -name 'cache.json*' 2>/dev/null)" ] || fail "a snapshot was written without a window"
settings ""

"$bin" >"$work/run.log" 2>&1 &
pid=$!
win=$(timeout 30 xdotool search --sync --name '^quillmere$' | head -n 1)
[ -n "$win" ] || fail "no window named quillmere within 30 s"

# The dark pixels (text) of the status line, the last line of the window: "<min x> <max x> ...".
status_text_end() {
  "$tool" dark "$win" 0 $((height - 30)) $((width / 2)) $((height - 5)) 96 | cut -d' ' -f2
}
# Keys held for some frames each: a press and release within one frame never reach the GUI (typed
# characters are queued and never lost).
key() {
  for k in "$@"; do
    xdotool keydown --window "$win" "$k"
    sleep 0.2
    xdotool keyup --window "$win" "$k"
    sleep 0.1
  done
}
click() {
  xdotool mousemove --window "$win" "$1" "$2"
  sleep 0.2
  xdotool click 1
  sleep 0.2
}
read -r width height < <(xdotool getwindowgeometry --shell "$win" | sed -n 's/^WIDTH=//p;s/^HEIGHT=//p' | paste -sd' ')
cx=$((width / 2)) cy=$((height / 2))

# The login popup, centred: its fields and buttons sit at fixed offsets from the window's centre.
for _ in $(seq 60); do
  "$tool" shot "$win" "$out/quillmere_e2e_login.png" ff6600 fcfcfa >/dev/null 2>&1 && break
  sleep 0.5
done
"$tool" shot "$win" "$out/quillmere_e2e_login.png" ff6600 fcfcfa >"$work/shot.log" 2>&1 || fail "no login popup"
disconnected_end=$(status_text_end)
[ "$disconnected_end" -gt 0 ] || fail "no status line"

click "$cx" $((cy - 40))  # port
key End BackSpace BackSpace
xdotool type --window "$win" --delay 20 "$port"
click "$cx" $((cy + 54))  # user name
xdotool type --window "$win" --delay 20 "$user"
click "$cx" $((cy + 86))  # password
xdotool type --window "$win" --delay 20 "$password"
"$tool" shot "$win" "$out/quillmere_e2e_typed.png" >/dev/null 2>&1
click $((cx - 44)) $((cy + 126))  # login

# The "Syncing" modal with its progress bar partly filled (the bar's colour), until the cache is filled.
saw_progress=
for _ in $(seq 3000); do
  if [ -z "$saw_progress" ] && "$tool" shot "$win" - ff8533 fcfcfa >/dev/null 2>&1; then
    saw_progress=1
    "$tool" shot "$win" "$out/quillmere_e2e_sync.png" >/dev/null 2>&1
  fi
  grep -q "Cache initialized" "$work/run.log" && break
  grep -q "Was not able to login" "$work/run.log" && fail "the login was refused"
  sleep 0.02
done
grep -q "Cache initialized" "$work/run.log" || fail "the cache was never filled"
[ -n "$saw_progress" ] || fail "the Syncing modal never showed progress"

# Connected: the status line's text ends three letters earlier than "Disconnected" did.
connected_end=
for _ in $(seq 100); do
  connected_end=$(status_text_end)
  [ "$connected_end" -lt $((disconnected_end - 20)) ] && break
  sleep 0.2
done
[ "$connected_end" -lt $((disconnected_end - 20)) ] ||
  fail "the status line still reads disconnected (ends at $connected_end, was $disconnected_end)"
"$tool" shot "$win" "$out/quillmere_e2e.png" >"$work/shot.log" 2>&1 || fail "no screenshot"
grep -q "$password" "$work/run.log" "$XDG_CONFIG_HOME/quillmere/settings.toml" && fail "the password was logged or stored"
[ ! -e "$snapshot" ] || fail "a snapshot was written before the end"

# File > Quit: Quit is the File menu's last item, the lowest text under the menu bar in the thin strip
# left of the view's own texts (the menu's items start a few pixels from the window's edge).
click 28 12
read -r _ _ _ menu_bottom _ < <("$tool" dark "$win" 8 30 14 $((height / 2)) 96)
[ "${menu_bottom:--1}" -gt 30 ] || fail "the File menu did not open"
click 40 $((menu_bottom - 5))
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program still runs 30 s after File > Quit"
wait "$pid"
rc=$?
pid=
[ $rc -eq 0 ] || fail "the program ended with $rc after File > Quit"
grep -q "Quit button pressed" "$work/run.log" || fail "Quit was not chosen"
[ -s "$snapshot" ] || fail "no snapshot at $snapshot"
[ "$(find "$XDG_CACHE_HOME" -name 'cache.json*' | wc -l)" -eq 1 ] || fail "leftover snapshot files"
echo "end-to-end test passed; screenshots: $out/quillmere_e2e_*.png, $out/quillmere_e2e.png"
