#!/usr/bin/env bash
# trelvane-sweep --jobs 4096 where the system cannot start that many threads (an address space of
# 3 GB holds a few hundred thread stacks): the sweep runs every run on the threads it could start
# and writes the tables that two jobs write, instead of ending on an uncaught exception.
set -u
sweep="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >"$work/many.toml" <<'TOML'
steps = 5
repetitions = 600
seed = 3
[fixed]
cell-size = 10
agents = 5
TOML

"$sweep" "$work/many.toml" --out "$work/two" --jobs 2 -q || fail "--jobs 2 exited $?"
(
    ulimit -v 3000000
    exec "$sweep" "$work/many.toml" --out "$work/limited" --jobs 4096 -q
) 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "--jobs 4096 in 3 GB exited $status: $(cat "$work/err")"
[ "$(wc -l <"$work/limited/runs.csv")" -eq 601 ] || fail "--jobs 4096 in 3 GB: not every run"
cmp -s "$work/two/counts.csv" "$work/limited/counts.csv" || fail "counts.csv depends on the threads"
cmp -s <(cut -d, -f1-17 "$work/two/runs.csv") <(cut -d, -f1-17 "$work/limited/runs.csv") \
    || fail "runs.csv depends on the threads"

[ "$failures" -eq 0 ] && echo "all passed"
exit "$((failures > 0))"
