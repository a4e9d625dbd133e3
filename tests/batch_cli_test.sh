#!/usr/bin/env bash
# End-to-end checks of trelvane-batch: repeatable output files, refused arguments that leave no
# file behind, the summary line, and the README's copy of the help text.
set -u
batch="$1"
readme="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

run_world() { # $1: output prefix, the rest: options
    local prefix="$1"; shift
    "$batch" "$@" --counts "$prefix.csv" --state "$prefix.state" --picture "$prefix.png" \
        >"$prefix.out" 2>"$prefix.err" || fail "run $prefix exited $? ($(cat "$prefix.err"))"
}

# The same seed and options give byte-identical files.
for options in "--steps 300" "--steps 120 --cell-size 2 --agents 900 --diffuse --evaporation 0.3 --selection roulette --knows-center"; do
    run_world "$work/a" --seed 42 $options
    run_world "$work/b" --seed 42 $options
    for ext in csv state png; do
        cmp -s "$work/a.$ext" "$work/b.$ext" || fail "$options: .$ext differs between two runs"
    done
done

# Counts: a header and one row per step, numbered from 0.
run_world "$work/c" --seed 7 --steps 5
[ "$(head -n 1 "$work/c.csv")" = "step,count" ] || fail "counts header"
[ "$(cut -d, -f1 "$work/c.csv" | tail -n +2 | tr '\n' ' ')" = "0 1 2 3 4 " ] || fail "counts step column"
grep -Eq '^5 steps, seed 7, [0-9]+ marked cells at the last step, [0-9]+ steps per second$' "$work/c.out" \
    || fail "summary line: $(cat "$work/c.out")"

# Without --seed the seed is taken from the clock and printed, so the run can be repeated.
"$batch" --steps 50 --state "$work/clock.state" >"$work/clock.out" || fail "clock-seeded run"
seed=$(sed -E 's/.*seed ([0-9]+),.*/\1/' "$work/clock.out")
"$batch" --steps 50 --seed "$seed" --state "$work/again.state" >/dev/null || fail "repeat run"
cmp -s "$work/clock.state" "$work/again.state" || fail "the printed seed does not repeat the run"

# Bad arguments: exit status 2, a message naming the option, and no file written.
while IFS='|' read -r name args option; do
    rm -f "$work"/out.*
    "$batch" $args --counts "$work/out.csv" --state "$work/out.state" >/dev/null 2>"$work/err"
    status=$?
    [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
    grep -q -- "$option" "$work/err" || fail "$name: message does not name $option: $(cat "$work/err")"
    [ -z "$(ls "$work" | grep '^out\.')" ] || fail "$name: left a file behind"
done <<'CASES'
unknown option|--colour red|--colour
malformed number|--steps 1e3|--steps
out of range|--cell-size 11|--cell-size
too many agents|--agents 2000000000|--agents
missing value|--seed|--seed
CASES

# A file that cannot be written is refused before the run, and the other outputs stay unwritten.
rm -f "$work"/out.*
"$batch" --steps 10 --counts "$work/out.csv" --picture "$work/no/such/dir/p.png" >/dev/null 2>"$work/err"
[ $? -eq 2 ] || fail "unwritable picture: exit status"
grep -q -- "--picture" "$work/err" || fail "unwritable picture: message $(cat "$work/err")"
[ -z "$(ls "$work" | grep '^out\.')" ] || fail "unwritable picture: counts file was written"

# The README's option list is the program's own help text.
"$batch" --help >"$work/help" || fail "--help exit status"
sed -n '/<!-- batch-help:begin -->/,/<!-- batch-help:end -->/p' "$readme" | sed '1,2d;$d' | sed '$d' >"$work/readme-help"
diff -u "$work/help" "$work/readme-help" >/dev/null || fail "README help block differs from --help: $(diff "$work/help" "$work/readme-help" | head -5)"

if [ "$failures" -eq 0 ]; then echo "batch end-to-end: all checks passed"; exit 0; fi
echo "batch end-to-end: $failures check(s) failed"; exit 1
