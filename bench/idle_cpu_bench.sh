#!/usr/bin/env bash
# CPU time of the client signed in and idle on the dashboard, beside the same program given input (the
# pointer moved) every 50 ms: each as a share of one core over 30 s, min and median of QM_RUNS runs (3).
#
#     bench/idle_cpu_bench.sh [build folder]     (default build-bench: quillmere and qm-test-server)
#
# Runs under a virtual X server of its own with Mesa's software OpenGL, as the end-to-end tests do. Each
# run starts the test server (10,000 parts) and the client in a temporary profile whose first view is the
# dashboard, signs in by typing the password and Enter, waits for the first download, lets the program
# settle for 5 s, then reads the client's user and system time before and after each 30 s.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${QM_IDLE_BENCH_IN_X:-}" ]; then
  export QM_IDLE_BENCH_IN_X=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" env LIBGL_ALWAYS_SOFTWARE=1 "$0" "$@"
fi

build=${1:-build-bench}
client=$build/src/quillmere
server=$build/tests/support/qm-test-server
runs=${QM_RUNS:-3}
seconds=30
for program in "$client" "$server"; do
  [ -x "$program" ] || { echo "idle_cpu_bench: $program not found; build it first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-idle-bench.XXXXXX")
server_pid=
client_pid=
cleanup() {
  for pid in $client_pid $server_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

ticks() {  # user + system clock ticks of process $1
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}
percent() {  # share of one core: ticks $1 over $2 seconds
  awk -v t="$1" -v s="$2" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", 100 * t / hz / s }'
}
seen() {  # whether a line holding $2 shows in file $1 within $3 seconds
  for _ in $(seq $(($3 * 10))); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
wait_for() {  # the same, or the end
  seen "$@" && return 0
  echo "idle_cpu_bench: no \"$2\" in $1 after $3 s" >&2
  tail -20 "$1" >&2
  exit 1
}

idle=()
busy=()
for run in $(seq "$runs"); do
  password=bench$RANDOM$RANDOM
  "$server" --address 127.0.0.1 --parts 10000 --password "$password" >"$work/server.log" 2>&1 &
  server_pid=$!
  wait_for "$work/server.log" "quillmere test server at" 60
  port=$(sed -n 's/^quillmere test server at http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$work/server.log")

  rm -rf "$work/profile"
  export HOME=$work/profile/home XDG_CONFIG_HOME=$work/profile/config XDG_CACHE_HOME=$work/profile/cache
  mkdir -p "$HOME" "$XDG_CONFIG_HOME/quillmere"
  printf '[log]\nlevel = 3840\noutput = 240\n[server]\naddress = "127.0.0.1"\nhttps = false\nport = %s\n[ui]\ndefault_view = 0\nlink_open_browser = true\nsync_interval = 60\n[user]\nusername = "admin"\n' \
    "$port" >"$XDG_CONFIG_HOME/quillmere/settings.toml"
  no_proxy=127.0.0.1 "$client" >"$work/client.log" 2>&1 &
  client_pid=$!
  window=$(xdotool search --sync --pid "$client_pid" --name '^quillmere$' | head -1)
  # The password field has the keyboard (the user name comes from the settings). On a busy machine the
  # keys may come before the popup: then they are typed again.
  for attempt in 1 2 3; do
    sleep 1
    xdotool type --window "$window" --delay 20 "$password"
    # Held for a few frames: a press and release within one frame would not reach the GUI.
    xdotool keydown --window "$window" Return && sleep 0.2 && xdotool keyup --window "$window" Return
    seen "$work/client.log" "Cache initialized" 60 && break
    [ "$attempt" = 3 ] && wait_for "$work/client.log" "Cache initialized" 0
    xdotool keydown --window "$window" ctrl+a && sleep 0.2 && xdotool keyup --window "$window" ctrl+a
    xdotool keydown --window "$window" BackSpace && sleep 0.2 && xdotool keyup --window "$window" BackSpace
  done
  xdotool mousemove --window "$window" 5 5
  sleep 5

  before=$(ticks "$client_pid")
  sleep "$seconds"
  idle+=("$(percent $(($(ticks "$client_pid") - before)) "$seconds")")

  before=$(ticks "$client_pid")
  end=$((SECONDS + seconds))
  step=0
  while [ "$SECONDS" -lt "$end" ]; do
    xdotool mousemove --window "$window" $((300 + step % 2 * 200)) 400
    step=$((step + 1))
    sleep 0.05
  done
  busy+=("$(percent $(($(ticks "$client_pid") - before)) "$seconds")")

  kill "$client_pid" "$server_pid"
  wait "$client_pid" "$server_pid" 2>/dev/null || true
  client_pid=
  server_pid=
  echo "run $run: idle ${idle[-1]} %, input every 50 ms ${busy[-1]} % of one core"
done

stats() {  # min and median of the arguments
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "min %s %%, median %s %%", v[1], v[int((NR + 1) / 2)] }'
}
echo "idle on the dashboard, 30 s:      $(stats "${idle[@]}") of one core"
echo "input every 50 ms (baseline), 30 s: $(stats "${busy[@]}") of one core"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
