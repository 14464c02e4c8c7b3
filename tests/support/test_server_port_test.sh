#!/usr/bin/env bash
# qm-test-server (given as $1) asked for a port that is in use ends at once, with status 1 and the system's
# reason, before it makes its data set (asked here for ten million parts, which would take minutes).
set -uo pipefail
server=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qm_port_test.XXXXXX")
first=
cleanup() {
  [ -n "$first" ] && kill "$first" 2>/dev/null && wait "$first" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$server" --parts 10 >"$work/first.log" 2>&1 &
first=$!
url=
for _ in $(seq 600); do
  url=$(sed -n 's/^quillmere test server at //p' "$work/first.log")
  [ -n "$url" ] && break
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
[ -n "$url" ] || { echo "the first server did not start:"; cat "$work/first.log"; exit 1; }
port=${url##*:}

"$server" --port "$port" --parts 10000000 >"$work/second.out" 2>"$work/second.err"
status=$?
expected="qm-test-server: cannot listen on 127.0.0.1:$port: Address already in use"
failed=0
[ "$status" -eq 1 ] || { echo "status $status, not 1"; failed=1; }
[ "$(cat "$work/second.err")" = "$expected" ] || { echo "stderr: $(cat "$work/second.err")"; failed=1; }
[ ! -s "$work/second.out" ] || { echo "stdout: $(cat "$work/second.out")"; failed=1; }
if [ "$failed" -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit "$failed"
