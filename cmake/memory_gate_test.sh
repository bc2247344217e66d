#!/bin/sh
# memory_gate_test.sh GATE: the memory gate's rules, with jobs that sleep.
# Each job writes "+" when it starts and "-" when it ends into one log; the
# most "+" without their "-" is the most jobs that ran at once.
gate=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

most_at_once() {
  awk '/\+/ { n++; if (n > m) m = n } /-/ { n-- } END { print m + 0 }' "$1"
}

# run_jobs BUDGET MIB COUNT SECONDS LOG: COUNT jobs at once through the
# gate; a job still waiting after 20 s is stopped (and its "+" missing).
run_jobs() {
  for i in $(seq "$3"); do
    timeout 20 "$gate" "$work/gate" "$1" "$2" sh -c "echo + >> '$5'; sleep $4; echo - >> '$5'" &
  done
  wait
}

# Three jobs of 600 MiB in 1000: one at a time, never two.
run_jobs 1000 600 3 0.3 "$work/serial.log"
[ "$(most_at_once "$work/serial.log")" -eq 1 ] || fail "jobs over the budget ran together: $(tr '\n' ' ' < "$work/serial.log")"
[ "$(grep -c + "$work/serial.log")" -eq 3 ] || fail "not every job ran"

# The same in 2000: they share it.
run_jobs 2000 600 3 1 "$work/shared.log"
[ "$(most_at_once "$work/shared.log")" -ge 2 ] || fail "jobs within the budget waited for each other"

# A job heavier than the whole budget runs when nothing else does.
timeout 10 "$gate" "$work/gate" 1000 5000 true || fail "a job above the budget never ran"

# A killed job's share is free again.
"$gate" "$work/gate" 1000 600 sleep 60 &
held=$!
sleep 0.5
kill -9 "$held"
wait "$held" 2>/dev/null
timeout 10 "$gate" "$work/gate" 1000 600 true || fail "a killed job kept its share"
echo "memory gate: ok"
