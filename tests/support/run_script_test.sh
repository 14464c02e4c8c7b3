#!/usr/bin/env bash
# The try-out command (scripts/run, given as $1) with stand-in programs for the client and the test server,
# so that it neither installs nor builds: its exit status and message for a client that closes or fails, a
# server that prints its address late, one that ends without printing it and one that hangs, and Ctrl-C while
# the server starts and while the client runs. Whatever happens, its temporary folder goes and the server
# is ended.
set -uo pipefail
run=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/qm_run_test.XXXXXX")
trap 'rm -rf "$root"' EXIT
bin=$root/bin
mkdir "$bin"

# Each stand-in notes what the test checks in the case's folder, $QM_RUN_TEST_DIR.
standin() {
  printf '#!/bin/sh\n%s\n' "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
# The servers note their process id (kept by exec), to check that they have ended.
standin server-ready 'echo $$ >"$QM_RUN_TEST_DIR/server.pid"
printf "quillmere test server at http://127.0.0.1:4242/\n  sign in\n  3 part types\n"
exec sleep 60'
# Late, and its address line comes in two writes: the first ends in a port cut short.
standin server-late 'echo $$ >"$QM_RUN_TEST_DIR/server.pid"
sleep 1
printf "quillmere test server at http://127.0.0.1:42"
sleep 0.5
printf "42/\n  sign in\n  3 part types\n"
exec sleep 60'
standin server-exits 'echo $$ >"$QM_RUN_TEST_DIR/server.pid"
echo "qm-test-server: bad option --parts x" >&2
exit 2'
standin server-silent 'echo $$ >"$QM_RUN_TEST_DIR/server.pid"
exec sleep 60'
# As the real server while it makes a large data set: it takes SIGTERM only once that is done.
standin server-deaf 'echo $$ >"$QM_RUN_TEST_DIR/server.pid"
trap "" TERM
exec sleep 60'
# The clients note the port their settings name and their home folder.
standin client-closes 'sed -n "s/^port = //p" "$XDG_CONFIG_HOME/quillmere/settings.toml" >"$QM_RUN_TEST_DIR/port"
echo "$HOME" >"$QM_RUN_TEST_DIR/home"'
standin client-fails 'exit 3'
standin client-runs 'echo $$ >"$QM_RUN_TEST_DIR/client.pid"
exec sleep 60'

failures=0
fail() {
  echo "FAILED: $case: $*"
  failures=$((failures + 1))
}

# The script runs in a process group of its own, as in a terminal, where Ctrl-C goes to the whole group.
set -m
# case | server | client | QM_RUN_SERVER_WAIT | Ctrl-C once this file exists | status | on stderr
cases=(
  "late address|server-late|client-closes|||0|"
  "client fails|server-ready|client-fails|||3|"
  "server ends|server-exits|client-closes|||1|run: the test server did not start (it ended with status 2):
qm-test-server: bad option --parts x"
  "server hangs|server-deaf|client-closes|1||1|run: the test server did not start (it printed no address within 1 s):"
  "Ctrl-C at start|server-silent|client-closes||server.pid|130|"
  "Ctrl-C in client|server-ready|client-runs||client.pid|130|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r -d '' case server client wait interrupt_at status message <<<"$row"
  message=${message%$'\n'}
  dir=$root/$case
  mkdir -p "$dir/tmp"
  QM_RUN_TEST_DIR=$dir TMPDIR=$dir/tmp QM_RUN_CLIENT=$bin/$client QM_RUN_SERVER=$bin/$server \
    QM_RUN_SERVER_WAIT=$wait bash "$run" >"$dir/out" 2>"$dir/err" &
  pid=$!
  started=$SECONDS
  if [ -n "$interrupt_at" ]; then
    for _ in $(seq 100); do
      [ -e "$dir/$interrupt_at" ] && break
      sleep 0.1
    done
    sleep 0.2  # into the wait for the server, or the client's run
    kill -INT -- "-$pid"
  fi
  wait "$pid"
  got=$?
  # The stand-ins run 60 s unless ended: a case that takes that long waited for one to end by itself.
  [ $((SECONDS - started)) -lt 30 ] || fail "it took $((SECONDS - started)) s"

  [ "$got" = "$status" ] || fail "status $got, not $status; stderr: $(cat "$dir/err")"
  if [ -n "$message" ]; then
    [ "$(cat "$dir/err")" = "$message" ] || fail "stderr: $(cat "$dir/err")"
  fi
  [ -z "$(ls -A "$dir/tmp")" ] || fail "left behind: $(ls -A "$dir/tmp")"
  server_pid=$(cat "$dir/server.pid")
  if kill -0 "$server_pid" 2>/dev/null; then
    fail "the server still runs"
    kill -KILL "$server_pid"
  fi
  if [ "$client" = client-closes ] && [ "$status" = 0 ]; then
    [ "$(cat "$dir/port" 2>/dev/null)" = 4242 ] || fail "the client's port: $(cat "$dir/port" 2>/dev/null)"
    [[ "$(cat "$dir/home" 2>/dev/null)" == "$dir"/tmp/quillmere-try.*/home ]] ||
      fail "the client's home: $(cat "$dir/home" 2>/dev/null)"
  fi
done

# Many at once, as on a busy machine, where the script's start races the server's: each ends with 0, its
# server ended and nothing left behind.
case="16 side by side"
dir=$root/many
mkdir -p "$dir/tmp"
pids=()
for i in $(seq 16); do
  mkdir "$dir/$i"
  QM_RUN_TEST_DIR=$dir/$i TMPDIR=$dir/tmp QM_RUN_CLIENT=$bin/client-closes QM_RUN_SERVER=$bin/server-ready \
    bash "$run" >/dev/null 2>"$dir/$i/err" &
  pids+=($!)
done
for i in $(seq 16); do
  wait "${pids[$((i - 1))]}" || fail "run $i ended with $?: $(cat "$dir/$i/err")"
  server_pid=$(cat "$dir/$i/server.pid")
  if kill -0 "$server_pid" 2>/dev/null; then
    fail "run $i: the server still runs"
    kill -KILL "$server_pid"
  fi
done
[ -z "$(ls -A "$dir/tmp")" ] || fail "left behind: $(ls -A "$dir/tmp")"

[ "$failures" = 0 ] && echo "all ${#cases[@]} cases and the runs side by side passed"
[ "$failures" = 0 ]
