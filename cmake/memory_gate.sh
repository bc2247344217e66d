#!/bin/sh
# memory_gate.sh DIR BUDGET_MIB JOB_MIB command...
#
# Runs the command once the compile jobs already running under DIR and this
# one together expect at most BUDGET_MIB of memory; JOB_MIB is what this job
# expects at its peak (cmake/link_pool.cmake sets it by target). Ninja's pool
# only counts jobs, and one count for every job would have to assume the
# heaviest, so the light batches would leave cores idle; here a heavy
# test batch waits while the light ones run beside it.
#
# Each running job holds a file DIR/job.PID holding its MiB and its start
# time; the gate sums the files whose process still runs with that start
# time, so a job that was killed frees its share (and a reused PID does not
# keep it). A job that alone exceeds the budget runs when nothing else does.
dir=$1 budget=$2 mib=$3
shift 3
mkdir -p "$dir"

# started PID: sets `start` to field 22 of /proc/PID/stat, the process's
# start time, or to nothing when no such process runs. The name in
# parentheses (field 2) may hold spaces, so the fields are counted after it.
started() {
  start=""
  { read -r stat < "/proc/$1/stat"; } 2>/dev/null || return 0
  set -- ${stat##*) }
  start=${20}
}

me=$$
started $me
mine=$start
waited=0
while :; do
  held=0
  exec 9>"$dir/lock"
  flock 9
  for f in "$dir"/job.*; do
    [ -e "$f" ] || continue
    pid=${f##*.}
    read -r job_mib job_start < "$f" || job_mib=""
    started "$pid"
    if [ -n "$job_mib" ] && [ -n "$start" ] && [ "$start" = "$job_start" ]; then
      held=$((held + job_mib))
    else
      rm -f "$f"
    fi
  done
  if [ "$held" -eq 0 ] || [ $((held + mib)) -le "$budget" ]; then
    echo "$mib $mine" > "$dir/job.$me"
    exec 9>&-
    break
  fi
  exec 9>&-
  sleep 0.2
done
# The file names this shell's PID, which the command keeps: the share is
# held until the command ends.
exec "$@"
