#!/usr/bin/env bash
# End-to-end checks of trelvane-batch: repeatable output files, refused arguments and outputs that
# leave no file behind, failed writes that keep the old files, the counts written as the run goes,
# the summary line, and the README's copy of the help text.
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

# Outputs that exist and are not regular files, and two outputs that reach one file, are refused
# before any work; nothing is written and nothing is replaced. Renaming over a FIFO or a device
# would replace it with a regular file. A faulty build run as root would so replace the machine's
# own /dev/null: root tests on a device node of its own, anyone else (who cannot replace
# /dev/null) on /dev/null itself.
device=/dev/null
[ "$(id -u)" -ne 0 ] || device="$work/null-device"
make_paths() { # made again for every case, so that one replaced path fails only its own case
    rm -rf "$work/fifo" "$work/folder" "$work"/*-link "$work"/kept* "$work"/out.*
    if [ "$device" != /dev/null ]; then
        rm -f "$device"
        mknod -m 666 "$device" c 1 3 || fail "cannot make a device node to test on"
    fi
    mkfifo "$work/fifo"
    mkdir "$work/folder"
    ln -s "$device" "$work/null-link"
    printf 'kept\n' >"$work/kept"
    cp "$work/kept" "$work/kept.before"
    ln -s kept "$work/kept-link"
    ln "$work/kept" "$work/kept-hard"
    ln -s out.csv "$work/out-link"
}
while IFS='|' read -r name args message; do
    make_paths
    "$batch" --steps 10 --counts "$work/out.csv" $args >/dev/null 2>"$work/err"
    status=$?
    [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
    grep -qF -- "$message" "$work/err" || fail "$name: message $(cat "$work/err")"
    [ -z "$(ls "$work" | grep '^out\.')" ] || fail "$name: left a file behind"
    [ -p "$work/fifo" ] || fail "$name: the FIFO was replaced"
    [ -c "$device" ] || fail "$name: $device was replaced"
    cmp -s "$work/kept" "$work/kept.before" || fail "$name: an existing file was changed"
done <<CASES
fifo|--state $work/fifo|--state: '$work/fifo' is a FIFO, not a regular file
device|--picture $device|--picture: '$device' is a device, not a regular file
link to a device|--state $work/null-link|--state: '$work/null-link' is a device
folder|--state $work/folder|--state: '$work/folder' is a directory
same path twice|--state $work/out.csv|--counts '$work/out.csv' and --state '$work/out.csv' are the same file
dot in the path|--picture $work/./out.csv|and --picture '$work/./out.csv' are the same file
folder and back|--state $work/folder/../out.csv|are the same file
link to a new file|--state $work/out-link|are the same file
link to an existing file|--state $work/kept --picture $work/kept-link|--state '$work/kept' and --picture '$work/kept-link' are the same file
hard link|--state $work/kept --picture $work/kept-hard|are the same file
CASES

# A world to load that is not a regular file is refused before any work: a FIFO would block the
# run forever, and a device such as /dev/zero would be read until memory ran out.
while IFS='|' read -r name path message; do
    make_paths
    "$batch" --load "$path" --steps 10 --counts "$work/out.csv" >/dev/null 2>"$work/err"
    status=$?
    [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
    grep -qF -- "$message" "$work/err" || fail "$name: message $(cat "$work/err")"
    [ -z "$(ls "$work" | grep '^out\.')" ] || fail "$name: left a file behind"
done <<CASES
load a fifo|$work/fifo|--load: '$work/fifo' is not a regular file
load a device|/dev/zero|--load: '/dev/zero' is not a regular file
load a folder|$work/folder|--load: '$work/folder' is a folder, not a file
CASES

# A link to a regular file is an ordinary output: the file it leads to is written, the link stays.
"$batch" --seed 3 --steps 10 --state "$work/kept-link" >/dev/null 2>"$work/err" || fail "link to a file: $(cat "$work/err")"
[ -L "$work/kept-link" ] || fail "link to a file: the link was replaced"
[ "$(head -n 1 "$work/kept")" != kept ] || fail "link to a file: the file it leads to was not written"
cp "$work/kept" "$work/kept.before"

# A write that fails (here past a file size limit, as on a full disk) ends the run with status 2
# and the system's reason, and every old file stays as it was: the state is too large for the
# limit, and the small counts file written before it must not replace its old file either. The
# program starts with the signal of a file too large at its default, which would kill it: it
# must ignore the signal itself.
printf 'old counts\n' >"$work/old.csv"
cp "$work/old.csv" "$work/old.csv.before"
while IFS='|' read -r name args; do
    (ulimit -f 8; exec env --default-signal=XFSZ "$batch" --seed 1 $args) >/dev/null 2>"$work/err"
    status=$?
    [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
    grep -qF "File too large; no file was written" "$work/err" || fail "$name: message $(cat "$work/err")"
    cmp -s "$work/old.csv" "$work/old.csv.before" || fail "$name: the old counts file was replaced"
    cmp -s "$work/kept" "$work/kept.before" || fail "$name: the old state file was replaced"
done <<CASES
counts beyond the limit|--steps 5000 --counts $work/old.csv
state beyond the limit|--steps 5 --counts $work/old.csv --state $work/kept
saved world beyond the limit|--steps 300 --cell-size 2 --agents 2000 --counts $work/old.csv --save $work/kept
CASES

# The counts rows go to the file as the steps run, so 300 times the steps needs no more memory.
# Held until the end, 300,000 rows took some 3 MB more (16 bytes a step at their largest).
if [ -x /usr/bin/time ]; then
    peak_kb() { /usr/bin/time -f %M "$batch" --seed 1 --agents 0 --cell-size 10 --steps "$1" \
        --counts "$work/many.csv" 2>&1 >/dev/null | tail -n 1; }
    short=$(peak_kb 1000)
    long=$(peak_kb 300000)
    [ "$((long - short))" -lt 1500 ] || fail "counts: $long KB at 300,000 steps, $short KB at 1000"
    [ "$(wc -l <"$work/many.csv")" -eq 300001 ] || fail "counts: not a row per step"
else
    echo "note: no /usr/bin/time, so the memory of a long counts run is not checked"
fi

# Measures: a row per recorded step with the count as --counts has it, and the other outputs the
# same bytes with or without them.
run_world "$work/plain" --seed 11 --steps 200 --diffuse --evaporation 0.2
run_world "$work/measured" --seed 11 --steps 200 --diffuse --evaporation 0.2 --measures "$work/m.csv"
for ext in csv state png; do
    cmp -s "$work/plain.$ext" "$work/measured.$ext" || fail "measures: .$ext differs with --measures"
done
[ "$(head -n 1 "$work/m.csv")" = "step,count,trail_cells,center_arrivals,home_arrivals,returning,mark_total,trail_components,specks,largest_trail,sites_joined,trail_length,directness,detour,followable,round_trip_steps,idle_agents" ] \
    || fail "measures header: $(head -n 1 "$work/m.csv")"
cmp -s <(cut -d, -f1,2 "$work/m.csv" | tail -n +2) <(tail -n +2 "$work/plain.csv") \
    || fail "measures: step and count differ from --counts"
ratio='^(-?[0-9]+\.[0-9][0-9][0-9][0-9])?$' # 4 decimals, or empty where undefined
awk -F, -v ratio="$ratio" 'NR > 1 && (NF != 17 || $13 !~ ratio || $14 !~ ratio || $16 !~ /^([0-9]+\.[0-9][0-9])?$/) { exit 1 }' "$work/m.csv" \
    || fail "measures: a row without 17 fields, a ratio of 4 decimals or a round trip of 2"
# The trail threshold defaults to the visibility threshold; another one changes the network.
"$batch" --seed 11 --steps 200 --diffuse --evaporation 0.2 --measures "$work/m50.csv" \
    --trail-threshold 50 >/dev/null || fail "trail threshold 50"
cmp -s "$work/m.csv" "$work/m50.csv" || fail "measures: --trail-threshold 50 differs from the default"
"$batch" --seed 11 --steps 200 --diffuse --evaporation 0.2 --measures "$work/m90.csv" \
    --trail-threshold 90 >/dev/null || fail "trail threshold 90"
cmp -s <(cut -d, -f1,2 "$work/m.csv") <(cut -d, -f1,2 "$work/m90.csv") \
    || fail "measures: --trail-threshold changed the count"
cmp -s "$work/m.csv" "$work/m90.csv" && fail "measures: --trail-threshold 90 changed nothing"

# The layout: ten sites in home order, as the state's first ten agents live, and the center block.
"$batch" --seed 11 --steps 3 --layout "$work/layout.txt" --state "$work/layout.state" >/dev/null \
    || fail "layout"
cmp -s <(grep '^site ' "$work/layout.txt") \
    <(awk '/^agents/ { agents = 1; next } agents && n < 10 { print "site", $3, $4; ++n }' "$work/layout.state") \
    || fail "layout: the sites are not the first ten agents' homes"
[ "$(grep -c '^center_cell ' "$work/layout.txt")" = 25 ] || fail "layout: not 25 center cells"
grep -qE '^star_length [0-9]+$' "$work/layout.txt" || fail "layout: no star length"
grep -qE '^tree_length [0-9]+$' "$work/layout.txt" || fail "layout: no tree length"
grep -qE '^sites_joined_at_setup [0-9]+$' "$work/layout.txt" || fail "layout: no sites joined"

# Every K-th step and the last; a run that goes on from a saved world records the same steps, with
# the same values, as one that never stopped.
"$batch" --seed 5 --steps 60 --measures "$work/whole.csv" --measure-every 7 >/dev/null || fail "whole run"
[ "$(cut -d, -f1 "$work/whole.csv" | tail -n +2 | tr '\n' ' ')" = "6 13 20 27 34 41 48 55 59 " ] \
    || fail "measure-every 7: steps $(cut -d, -f1 "$work/whole.csv" | tail -n +2 | tr '\n' ' ')"
"$batch" --seed 5 --steps 40 --save "$work/w40.trelvane" >/dev/null || fail "save at 40"
"$batch" --load "$work/w40.trelvane" --steps 20 --measures "$work/rest.csv" --measure-every 7 \
    >/dev/null || fail "load and measure"
# The events of the first row after the load start at the load, and the round trips and idle
# agents count from it (a saved world keeps no agent's last arrival): the rest is the same.
cmp -s <(tail -n +2 "$work/rest.csv" | cut -d, -f1-3,6-11) \
    <(awk -F, 'NR > 1 && $1 >= 40' "$work/whole.csv" | cut -d, -f1-3,6-11) \
    || fail "measures after --load differ from the run that never stopped"
cmp -s <(tail -n +3 "$work/rest.csv" | cut -d, -f4,5) \
    <(awk -F, 'NR > 1 && $1 >= 42' "$work/whole.csv" | cut -d, -f4,5) \
    || fail "events after the first row after --load differ from the run that never stopped"

# Refused: a bad --measure-every, one without --measures, and an unwritable measures file; no file
# is written.
while IFS='|' read -r name args message; do
    rm -f "$work"/out.*
    "$batch" --steps 10 --counts "$work/out.csv" $args >/dev/null 2>"$work/err"
    status=$?
    [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
    grep -qF -- "$message" "$work/err" || fail "$name: message $(cat "$work/err")"
    [ -z "$(ls "$work" | grep '^out\.')" ] || fail "$name: left a file behind"
done <<CASES
every 0|--measures $work/out.m --measure-every 0|--measure-every: '0' is out of range (1 to 2147483647)
every negative|--measures $work/out.m --measure-every -3|--measure-every: '-3' is out of range (1 to 2147483647)
every not a number|--measures $work/out.m --measure-every ten|--measure-every: 'ten' is not a whole number
every without measures|--measure-every 5|--measure-every: only --measures reads it
trail threshold negative|--measures $work/out.m --trail-threshold -1|--trail-threshold: '-1' is out of range (0 to 2147483647)
trail threshold without measures|--trail-threshold 5|--trail-threshold: only --measures reads it
unwritable measures|--measures $work/no/such/dir/m.csv|--measures: cannot write '$work/no/such/dir/m.csv'
measures on the counts file|--measures $work/out.csv|are the same file
CASES

# Killed by SIGKILL, a run leaves its output's temporary file behind; the next run that writes
# the same path removes it.
mkdir "$work/killed"
"$batch" --seed 1 --steps 100000000 --state "$work/killed/s.txt" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 600); do
    [ -e "$work/killed/s.txt.partial-0" ] && break
    sleep 0.1
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null
[ -e "$work/killed/s.txt.partial-0" ] || fail "killed run: no temporary file was seen"
"$batch" --seed 1 --steps 3 --state "$work/killed/s.txt" >/dev/null || fail "run after a kill"
[ "$(ls "$work/killed")" = "s.txt" ] || fail "after a kill: left $(ls "$work/killed" | tr '\n' ' ')"

# The README's option list is the program's own help text.
"$batch" --help >"$work/help" || fail "--help exit status"
sed -n '/<!-- batch-help:begin -->/,/<!-- batch-help:end -->/p' "$readme" | sed '1,2d;$d' | sed '$d' >"$work/readme-help"
diff -u "$work/help" "$work/readme-help" >/dev/null || fail "README help block differs from --help: $(diff "$work/help" "$work/readme-help" | head -5)"
# The model guide's table of evaporation rates that run the same world is the help's.
grep -o 'takes [0-9]*: [0-9.]*\( to [0-9.]*\)\?' "$work/help" | sed 's/takes \([0-9]*\): /| \1 | /; s/$/ |/' \
    | sort -t'|' -k2n >"$work/help-rates"
grep -E '^\| [0-9]+ \| [0-9.]+( to [0-9.]+)? \|$' "$(dirname "$readme")/docs/model.md" >"$work/guide-rates"
[ -s "$work/help-rates" ] && diff -u "$work/help-rates" "$work/guide-rates" >/dev/null \
    || fail "the guide's evaporation rates differ from --help: $(diff "$work/help-rates" "$work/guide-rates" | head -5)"

version=$("$batch" --version) || fail "--version exit status"
[[ "$version" =~ ^trelvane-batch\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed '$version'"

if [ "$failures" -eq 0 ]; then echo "batch end-to-end: all checks passed"; exit 0; fi
echo "batch end-to-end: $failures check(s) failed"; exit 1
