#!/usr/bin/env bash
# End-to-end checks of trelvane-sweep: every run equals trelvane-batch with the run's seed and
# parameters, the files do not depend on --jobs, kills at random moments leave whole rows and
# resume to the same files, Ctrl+C exits 130 and resumes, shards merge into the same files, bad
# experiments and folders are refused without a file written, a failed run is recorded while the
# others go on, and the progress shows on a terminal, as lines, or not at all.
set -u
sweep="$1"
batch="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# runs.csv without its seconds column, which alone differs from one sweep to another.
stable_runs() { cut -d, -f1-17 "$1/runs.csv"; }
same_results() { # $1, $2: sweep folders; $3: what is compared
    cmp -s <(stable_runs "$1") <(stable_runs "$2") || fail "$3: runs.csv differs"
    cmp -s "$1/counts.csv" "$2/counts.csv" || fail "$3: counts.csv differs"
    cmp -s "$1/summary.png" "$2/summary.png" || fail "$3: summary.png differs"
}

cat >"$work/small.toml" <<'TOML'
steps = 60
repetitions = 2
seed = 11
[fixed]
cell-size = 10
diffuse = true
[vary]
evaporation = [0.2, 0.65]
agents = { from = 20, to = 60, by = 40 }
[record]
pictures = "last"
movies = [1, 6]
movie-every = 25
TOML

# Every run equals trelvane-batch run with the run's seed and parameters: its counts at every step,
# its picture and its movie.
"$sweep" "$work/small.toml" --out "$work/small" --jobs 2 -q || fail "small sweep exited $?"
header=$(head -n 1 "$work/small/runs.csv")
IFS=, read -r -a columns <<<"$header"
tail -n +2 "$work/small/runs.csv" | while IFS=, read -r -a fields; do
    run=${fields[0]}
    args=(--seed "${fields[1]}" --steps 60)
    for i in $(seq 2 12); do
        case "${fields[$i]}" in
        true) args+=("--${columns[$i]}") ;;
        false) ;;
        *) args+=("--${columns[$i]}" "${fields[$i]}") ;;
        esac
    done
    "$batch" "${args[@]}" --counts "$work/batch.csv" --picture "$work/batch.png" >/dev/null \
        || fail "run $run: trelvane-batch ${args[*]} exited $?"
    awk -F, -v run="$run" '$1 == run { print $4 "," $5 }' "$work/small/counts.csv" >"$work/sweep.csv"
    cmp -s <(tail -n +2 "$work/batch.csv") "$work/sweep.csv" \
        || fail "run $run: counts differ from trelvane-batch ${args[*]}"
    cmp -s "$work/batch.png" "$work/small/pictures/run-$run.png" \
        || fail "run $run: picture differs from trelvane-batch ${args[*]}"
    if [ "$run" = 1 ] || [ "$run" = 6 ]; then
        "$batch" "${args[@]}" --movie "$work/batch.webp" --movie-every 25 >/dev/null
        cmp -s "$work/batch.webp" "$work/small/movies/run-$(printf %06d "$run").webp" \
            || fail "run $run: movie differs from trelvane-batch ${args[*]}"
    fi
done
[ "$(ls "$work/small/movies" | tr '\n' ' ')" = "run-000001.webp run-000006.webp " ] \
    || fail "movies of runs 1 and 6: $(ls "$work/small/movies")"
# Shards keep their runs' movies, and merging gathers them like the pictures.
for k in 1 2; do
    "$sweep" "$work/small.toml" --out "$work/small-sharded" --shard "$k/2" -q || fail "small shard $k"
done
"$sweep" merge "$work/small-sharded" >/dev/null || fail "merge of small shards exited $?"
diff -r "$work/small/movies" "$work/small-sharded/movies" >/dev/null || fail "merged shards: movies differ"
# A merge copies only the pictures and movies that a sweep writes for its shard's runs, and checks
# them all before it writes anything: crafted shards bring in no other file and no link.
crafted_case() { # $1: what is done to a fresh copy of the shards in $crafted; $2: the message
    rm -rf "$work/crafted" && mkdir "$work/crafted"
    cp -a "$work/small-sharded/shard-1" "$work/small-sharded/shard-2" "$work/crafted/"
    crafted="$work/crafted"
    eval "$1"
    "$sweep" merge "$work/crafted" >/dev/null 2>"$work/err"
    [ $? -eq 2 ] || fail "merge after '$1': exit status"
    grep -qF "$2" "$work/err" || fail "merge after '$1': $(cat "$work/err")"
    # The merge's lock file aside (and the folder of the case that made one).
    [ -z "$(ls "$work/crafted" | grep -v '^shard-\|^sweep.lock$\|^movies$')" ] \
        && [ -z "$(ls "$work/crafted/movies" 2>/dev/null | grep -v '^run-000001.webp$')" ] \
        || fail "merge after '$1' wrote $(ls -R "$work/crafted" | grep -v '^shard-' | tr '\n' ' ')"
}
crafted_case 'ln -s /etc "$crafted/shard-1/movies/etc"' "shard-1/movies/etc' is not a movie of a run of its shard"
crafted_case 'ln -sf /etc/passwd "$crafted/shard-2/movies/run-000001.webp"' "shard-2/movies/run-000001.webp' is not a movie"
crafted_case 'echo x >"$crafted/shard-1/pictures/notes.txt"' "shard-1/pictures/notes.txt' is not a picture"
crafted_case 'mv "$crafted/shard-1/pictures/run-0.png" "$crafted/shard-2/pictures/"' "shard-2/pictures/run-0.png' is not a picture"
crafted_case 'rm -r "$crafted/shard-1/pictures" && ln -s /etc "$crafted/shard-1/pictures"' "shard-1/pictures' is not a folder"
crafted_case 'mv "$crafted/shard-2" "$work/shard-2-elsewhere" && ln -s "$work/shard-2-elsewhere" "$crafted/shard-2"' "shard-2' is a symbolic link"
rm -rf "$work/shard-2-elsewhere"
crafted_case 'mkdir "$crafted/movies" && ln -s /etc/passwd "$crafted/movies/run-000001.webp"' "movies/run-000001.webp' is not a regular file"
# A temporary file that a killed run left is no result: it is left out.
touch "$work/small-sharded/shard-1/pictures/run-0.png.partial-0"
"$sweep" merge "$work/small-sharded" >/dev/null || fail "merge with a leftover temporary file exited $?"
[ ! -e "$work/small-sharded/pictures/run-0.png.partial-0" ] || fail "merge copied a temporary file"
diff -r "$work/small/pictures" "$work/small-sharded/pictures" >/dev/null || fail "merged shards: pictures differ"
[ "$(tail -n +2 "$work/small/runs.csv" | wc -l)" -eq 8 ] || fail "small sweep: not 8 runs"
[ "$(head -n 1 "$work/small/counts.csv")" = "run,evaporation,agents,step,count" ] \
    || fail "counts.csv header: $(head -n 1 "$work/small/counts.csv")"

# The files are the same whatever --jobs; plot draws the same summary again.
"$sweep" "$work/small.toml" --out "$work/one-job" --jobs 1 -q || fail "one-job sweep exited $?"
same_results "$work/small" "$work/one-job" "--jobs 1 against --jobs 2"
rm "$work/one-job/summary.png"
"$sweep" plot "$work/one-job" || fail "plot exited $?"
cmp -s "$work/small/summary.png" "$work/one-job/summary.png" || fail "plot draws another summary"

# The chart is drawn by a program of its own beside the sweep's. Without it, the sweep still runs
# and records every run, and then says what is missing and exits 2.
mkdir "$work/alone"
cp "$sweep" "$work/alone/"
"$work/alone/$(basename "$sweep")" "$work/small.toml" --out "$work/no-plot" -q 2>"$work/err"
[ $? -eq 2 ] || fail "without the plotting program: exit status not 2"
grep -q "summary.png: cannot find the plotting program trelvane-sweep-plot" "$work/err" \
    || fail "without the plotting program: message $(cat "$work/err")"
cmp -s <(stable_runs "$work/small") <(stable_runs "$work/no-plot") \
    || fail "without the plotting program: runs.csv differs"
# Measures: their columns equal trelvane-batch --measures of the run's seed, at the recorded steps,
# and runs.csv gives each one's value at the last step and its mean over the last quarter.
cat >"$work/measured.toml" <<'TOML'
steps = 60
repetitions = 2
seed = 5
[vary]
evaporation = [0.2]
[record]
every = 5
measures = ["home_arrivals", "sites_joined", "directness"]
TOML
"$sweep" "$work/measured.toml" --out "$work/measured" -q || fail "measured sweep exited $?"
[ "$(head -n 1 "$work/measured/counts.csv")" = "run,evaporation,step,count,home_arrivals,sites_joined,directness" ] \
    || fail "measured counts.csv header: $(head -n 1 "$work/measured/counts.csv")"
head -n 1 "$work/measured/runs.csv" | grep -q ',final_count,mean_count,final_home_arrivals,mean_home_arrivals,final_sites_joined,mean_sites_joined,final_directness,mean_directness,star_length,tree_length,sites_joined_at_setup,seconds$' \
    || fail "measured runs.csv header: $(head -n 1 "$work/measured/runs.csv")"
for run in 0 1; do
    seed=$(awk -F, -v run="$run" '$1 == run { print $2 }' "$work/measured/runs.csv")
    "$batch" --seed "$seed" --steps 60 --evaporation 0.2 --measures "$work/batch-m.csv" \
        --measure-every 5 --layout "$work/batch-layout.txt" >/dev/null \
        || fail "run $run: batch --measures exited $?"
    cmp -s <(awk -F, -v run="$run" '$1 == run { print $3 "," $4 "," $5 "," $6 "," $7 }' "$work/measured/counts.csv") \
        <(tail -n +2 "$work/batch-m.csv" | cut -d, -f1,2,5,11,13) \
        || fail "run $run: measures differ from trelvane-batch --measures"
    last=$(tail -n 1 "$work/batch-m.csv" | cut -d, -f5)
    awk -F, -v run="$run" -v last="$last" '$1 == run && $18 != last { exit 1 }' "$work/measured/runs.csv" \
        || fail "run $run: final_home_arrivals is not $last"
    layout=$(awk '/^(star_length|tree_length|sites_joined_at_setup) / { printf "%s%s", sep, $2; sep = "," }' "$work/batch-layout.txt")
    awk -F, -v run="$run" -v layout="$layout" '$1 == run && $24 "," $25 "," $26 != layout { exit 1 }' "$work/measured/runs.csv" \
        || fail "run $run: the layout's columns are not trelvane-batch --layout's $layout"
done
# The trail threshold, a parameter of the measures: named nowhere it is each run's visibility
# threshold and runs.csv keeps its columns; fixed at the visibility threshold it gives the same
# numbers; another changes the trail measures and nothing else; every run equals
# trelvane-batch --trail-threshold with its seed; a resumed sweep keeps its rows.
named_columns() { # $1: CSV file with a header; then the names: those columns, without the header
    local file=$1
    shift
    awk -F, -v names="$*" 'NR == 1 { n = split(names, wanted, " ")
        for (i = 1; i <= n; i++) for (j = 1; j <= NF; j++) if ($j == wanted[i]) at[i] = j; next }
        { line = ""; for (i = 1; i <= n; i++) line = line (i > 1 ? "," : "") $(at[i]); print line }' "$file"
}
trail_measures="trail_cells trail_components specks trail_length"
for threshold in none 50 90 varied; do
    {
        printf 'steps = 60\nrepetitions = 2\nseed = 8\n[fixed]\nevaporation = 0.3\n'
        case $threshold in
        none) ;;
        varied) printf '[vary]\ntrail-threshold = [50, 90]\n' ;;
        *) printf 'trail-threshold = %s\n' "$threshold" ;;
        esac
        printf '[record]\nevery = 5\nmeasures = ["trail_cells", "trail_components", "specks", "trail_length"]\n'
    } >"$work/threshold-$threshold.toml"
    "$sweep" "$work/threshold-$threshold.toml" --out "$work/threshold-$threshold" -q \
        || fail "trail-threshold $threshold: sweep exited $?"
done
head -n 1 "$work/threshold-none/runs.csv" | grep -q ',diffuse,status,' \
    || fail "trail-threshold named nowhere: runs.csv header $(head -n 1 "$work/threshold-none/runs.csv")"
head -n 1 "$work/threshold-90/runs.csv" | grep -q ',diffuse,trail-threshold,status,' \
    || fail "trail-threshold fixed: runs.csv header $(head -n 1 "$work/threshold-90/runs.csv")"
without_threshold() { cut -d, -f1-13,15- "$1/runs.csv" | sed 's/,[^,]*$//'; }
cmp -s <(without_threshold "$work/threshold-50") <(sed 's/,[^,]*$//' "$work/threshold-none/runs.csv") \
    || fail "trail-threshold 50, the visibility threshold: runs.csv differs from naming none"
cmp -s "$work/threshold-50/counts.csv" "$work/threshold-none/counts.csv" \
    || fail "trail-threshold 50, the visibility threshold: counts.csv differs from naming none"
cmp -s <(named_columns "$work/threshold-90/counts.csv" run step count) \
    <(named_columns "$work/threshold-none/counts.csv" run step count) \
    || fail "trail-threshold 90 changed the count"
cmp -s <(named_columns "$work/threshold-90/runs.csv" run seed visibility final_count mean_count star_length) \
    <(named_columns "$work/threshold-none/runs.csv" run seed visibility final_count mean_count star_length) \
    || fail "trail-threshold 90 changed runs.csv beyond the trail measures"
for measure in trail_cells trail_components specks trail_length; do
    cmp -s <(named_columns "$work/threshold-90/counts.csv" "$measure") \
        <(named_columns "$work/threshold-none/counts.csv" "$measure") \
        && fail "trail-threshold 90 left $measure as it was"
done
[ "$(head -n 1 "$work/threshold-varied/counts.csv")" = "run,trail-threshold,step,count,trail_cells,trail_components,specks,trail_length" ] \
    || fail "trail-threshold varied: counts.csv header $(head -n 1 "$work/threshold-varied/counts.csv")"
for run in 0 1 2 3; do
    seed=$(awk -F, -v run="$run" '$1 == run { print $2 }' "$work/threshold-varied/runs.csv")
    threshold=$(awk -F, -v run="$run" '$1 == run { print $14 }' "$work/threshold-varied/runs.csv")
    "$batch" --seed "$seed" --steps 60 --evaporation 0.3 --measures "$work/batch-t.csv" \
        --measure-every 5 --trail-threshold "$threshold" >/dev/null \
        || fail "run $run: batch --trail-threshold $threshold exited $?"
    # shellcheck disable=SC2086
    cmp -s <(awk -F, -v run="$run" '$1 == run' "$work/threshold-varied/counts.csv" | cut -d, -f3-) \
        <(named_columns "$work/batch-t.csv" step count $trail_measures) \
        || fail "run $run: measures differ from trelvane-batch --trail-threshold $threshold"
done
# A stop condition counts trail cells with the run's trail threshold too, as the batch runner's.
printf 'steps = 60\nseed = 8\n[fixed]\nevaporation = 0.3\ntrail-threshold = 90\n[stop]\nwhen = "trail_cells >= 12"\n' \
    >"$work/threshold-stop.toml"
"$sweep" "$work/threshold-stop.toml" --out "$work/threshold-stop" -q || fail "trail-threshold with [stop]: sweep exited $?"
seed=$(awk -F, '$1 == 0 { print $2 }' "$work/threshold-stop/runs.csv")
"$batch" --seed "$seed" --steps 60 --evaporation 0.3 --trail-threshold 90 --stop-when "trail_cells >= 12" \
    --measures "$work/batch-stop.csv" --measure-every 1000 >/dev/null || fail "batch --stop-when exited $?"
stopped=$(named_columns "$work/threshold-stop/runs.csv" stopped_at)
[ -n "$stopped" ] && [ "$stopped" = "$(tail -n 1 "$work/batch-stop.csv" | cut -d, -f1)" ] \
    || fail "trail-threshold with [stop]: stopped at '$stopped', trelvane-batch at $(tail -n 1 "$work/batch-stop.csv" | cut -d, -f1)"
cp -r "$work/threshold-varied" "$work/threshold-resumed"
"$sweep" "$work/threshold-varied.toml" --out "$work/threshold-resumed" >/dev/null 2>"$work/err" \
    || fail "trail-threshold varied: resumed sweep exited $?"
grep -q "resuming: 4 of 4 runs recorded before" "$work/err" || fail "trail-threshold varied: resumed: $(cat "$work/err")"
cmp -s "$work/threshold-varied/runs.csv" "$work/threshold-resumed/runs.csv" \
    || fail "trail-threshold varied: a resumed sweep changed runs.csv"
"$sweep" check "$work/threshold-90.toml" | grep -qx "trail cells of the measures: marks above 90 (trail-threshold)" \
    || fail "check does not show the trail threshold: $("$sweep" check "$work/threshold-90.toml")"
"$sweep" plot "$work/measured" --measure directness || fail "plot --measure exited $?"
[ -s "$work/measured/summary-directness.png" ] || fail "plot --measure drew no summary-directness.png"
while IFS='|' read -r name args message; do
    "$sweep" plot "$work/measured" $args 2>"$work/err"
    [ $? -eq 2 ] || fail "$name: exit status"
    grep -qF -- "$message" "$work/err" || fail "$name: $(cat "$work/err")"
done <<'CASES'
plot an unknown measure|--measure home_arival|unknown measure 'home_arival'; did you mean 'home_arrivals'?
plot a measure not recorded|--measure trail_cells|has no column 'trail_cells'
CASES
printf 'steps = 10\n[record]\nmeasures = ["returning", "sites_joint"]\n' >"$work/bad-measure.toml"
"$sweep" "$work/bad-measure.toml" --out "$work/bad-measure" 2>"$work/err"
[ $? -eq 2 ] || fail "unknown measure: exit status"
grep -q "bad-measure.toml:3:26: unknown measure 'sites_joint'; did you mean 'sites_joined'?" "$work/err" \
    || fail "unknown measure: $(cat "$work/err")"
[ ! -e "$work/bad-measure" ] || fail "unknown measure: a folder was made"

# A sweep long enough to be killed: its uninterrupted result first.
cat >"$work/long.toml" <<'TOML'
steps = 800
repetitions = 4
seed = 5
[vary]
evaporation = [0.1, 0.5]
agents = [50, 150, 250]
[record]
every = 5
pictures = "last"
TOML
start=$(date +%s%N)
"$sweep" "$work/long.toml" --out "$work/reference" --jobs 2 -q || fail "reference sweep exited $?"
span_ms=$(( ($(date +%s%N) - start) / 1000000 ))

# After a kill at any moment both tables have their header and whole rows only, and counts.csv
# holds no run that runs.csv does not list; whatever --jobs, the finished files are the same.
check_whole_rows() { # $1: folder
    local runs="$1/runs.csv" counts="$1/counts.csv"
    [ -f "$runs" ] || return 0
    [ "$(head -n 1 "$runs")" = "$(head -n 1 "$work/reference/runs.csv")" ] || fail "runs.csv header"
    [ "$(head -n 1 "$counts")" = "$(head -n 1 "$work/reference/counts.csv")" ] || fail "counts.csv header"
    [ -z "$(tail -c 1 "$runs")" ] || fail "runs.csv ends inside a row"
    [ -z "$(tail -c 1 "$counts")" ] || fail "counts.csv ends inside a row"
    awk -F, 'NR > 1 && NF != 18 { exit 1 }' "$runs" || fail "runs.csv has a broken row"
    awk -F, 'NR > 1 && NF != 5 { exit 1 }' "$counts" || fail "counts.csv has a broken row"
    comm -23 <(tail -n +2 "$counts" | cut -d, -f1 | sort -u) <(tail -n +2 "$runs" | cut -d, -f1 | sort -u) \
        | grep -q . && fail "counts.csv holds a run that runs.csv does not list"
}
for attempt in 1 2 3 4 5 6; do
    delay_ms=$(( span_ms / 16 + RANDOM % (span_ms / 8 + 1) ))
    "$sweep" "$work/long.toml" --out "$work/killed" --jobs $((attempt % 2 + 1)) -q &
    pid=$!
    sleep "$(printf '0.%03d' $((delay_ms % 1000)))"
    sleep $((delay_ms / 1000))
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "killed after $delay_ms ms of $span_ms: $(($(wc -l <"$work/killed/runs.csv" 2>/dev/null || echo 1) - 1)) runs recorded"
    check_whole_rows "$work/killed"
done
"$sweep" "$work/long.toml" --out "$work/killed" --jobs 2 -q || fail "resumed sweep exited $?"
same_results "$work/reference" "$work/killed" "resumed after kills"

# Ctrl+C: exit status 130, and the same command finishes the sweep.
"$sweep" "$work/long.toml" --out "$work/interrupted" --jobs 2 -q 2>"$work/interrupted.err" &
pid=$!
sleep "$(printf '0.%03d' $(( (span_ms / 3) % 1000 )))"; sleep $(( span_ms / 3000 ))
kill -INT "$pid"
wait "$pid" 2>/dev/null
status=$?
if [ -f "$work/interrupted/summary.png" ]; then
    echo "note: the sweep finished before Ctrl+C"
else
    [ "$status" -eq 130 ] || fail "Ctrl+C: exit status $status, expected 130"
fi
check_whole_rows "$work/interrupted"
"$sweep" "$work/long.toml" --out "$work/interrupted" -q 2>"$work/resumed.err" \
    || fail "sweep after Ctrl+C exited $?"
same_results "$work/reference" "$work/interrupted" "resumed after Ctrl+C"
# Nothing of Qt's reaches the user: the runs' threads draw their pictures through Qt before the
# summary needs its application object.
[ -s "$work/resumed.err" ] && fail "the resumed sweep printed: $(cat "$work/resumed.err")"

# Shards run apart and merged give the files of one sweep.
for k in 1 2 3; do
    "$sweep" "$work/long.toml" --out "$work/sharded" --shard "$k/3" -q || fail "shard $k exited $?"
done
"$sweep" merge "$work/sharded" >/dev/null || fail "merge exited $?"
same_results "$work/reference" "$work/sharded" "merged shards"
"$sweep" "$work/long.toml" --out "$work/sharded" --shard 2/4 -q 2>"$work/err"
[ $? -eq 2 ] || fail "a shard of another split: exit status"
grep -q "holds shard 2/3, not 2/4" "$work/err" || fail "a shard of another split: $(cat "$work/err")"
cp -r "$work/sharded" "$work/cut"
truncate -s -1 "$work/cut/shard-3/runs.csv" # a kill while its last row was written
"$sweep" merge "$work/cut" >/dev/null 2>&1
[ $? -eq 2 ] || fail "merge of a shard cut short: exit status"
cp -r "$work/sharded" "$work/cut-counts"
sed -i '$d' "$work/cut-counts/shard-2/counts.csv" # a kill while its last run's counts were written
"$sweep" merge "$work/cut-counts" >/dev/null 2>"$work/err"
[ $? -eq 2 ] || fail "merge of a shard without all its counts: exit status"
grep -q "has not finished run" "$work/err" || fail "merge of a shard without all its counts: $(cat "$work/err")"
rm -rf "$work/partial"
"$sweep" "$work/long.toml" --out "$work/partial" --shard 1/2 -q
"$sweep" merge "$work/partial" >/dev/null 2>"$work/err"
[ $? -eq 2 ] || fail "merge of an unfinished set of shards: exit status"
grep -q "is in no shard" "$work/err" || fail "merge of unfinished shards: $(cat "$work/err")"

# A design file: its rows are the combinations, and shards of it merge as well.
mkdir -p "$work/designs"
printf 'agents,evaporation,diffuse\n25,0.15,true\n70,0.4,false\n40,0.9,true\n' >"$work/designs/rows.csv"
printf 'steps = 40\nrepetitions = 2\n[fixed]\ncell-size = 10\n[design]\nfile = "rows.csv"\n' \
    >"$work/designs/design.toml"
"$sweep" "$work/designs/design.toml" --out "$work/design-local" -q || fail "design sweep exited $?"
[ "$(head -n 1 "$work/design-local/counts.csv")" = "run,agents,evaporation,diffuse,step,count" ] \
    || fail "design: counts.csv header"
[ "$(cut -d, -f1,4,9,13 "$work/design-local/runs.csv" | tail -n +2 | tr '\n' ' ')" = \
    "0,25,0.15,true 1,25,0.15,true 2,70,0.4,false 3,70,0.4,false 4,40,0.9,true 5,40,0.9,true " ] \
    || fail "design: runs.csv rows: $(cat "$work/design-local/runs.csv")"
cmp -s "$work/designs/rows.csv" "$work/design-local/design.csv" || fail "design: no copy kept"
for k in 1 2; do
    "$sweep" "$work/designs/design.toml" --out "$work/design-sharded" --shard "$k/2" -q || fail "design shard $k"
done
"$sweep" merge "$work/design-sharded" >/dev/null || fail "design merge exited $?"
same_results "$work/design-local" "$work/design-sharded" "merged design shards"

# A bad experiment: exit status 2, where and why, and no folder made.
printf 'steps = 10\n[vary]\nevaporaton = [0.1]\n' >"$work/typo.toml"
"$sweep" "$work/typo.toml" --out "$work/typo" 2>"$work/err"
[ $? -eq 2 ] || fail "bad experiment: exit status"
grep -q "typo.toml:3:1: unknown parameter 'evaporaton'; did you mean 'evaporation'?" "$work/err" \
    || fail "bad experiment: $(cat "$work/err")"
[ ! -e "$work/typo" ] || fail "bad experiment: a folder was made"

# Arenas: a list in [vary] compares them, named relative to the experiment file's folder whatever
# the current one; runs.csv and counts.csv get an arena column, which other experiments' tables go
# without; a bad arena is refused by check and by the sweep, with the file and the reason, before
# anything is written; a resumed sweep reads the same arenas again.
arenas="$(cd "$(dirname "$0")/../docs/arenas" && pwd)"
mkdir -p "$work/arena/maps" "$work/arena/experiment"
cp "$arenas"/corridor.* "$arenas"/bridge-1.* "$work/arena/maps/"
cat >"$work/arena/experiment/compare.toml" <<'TOML'
steps = 150
repetitions = 2
[fixed]
agents = 20
[vary]
arena = ["../maps/corridor.toml", "../maps/bridge-1.toml"]
[record]
every = 50
measures = ["trail_cells_short"]
pictures = "last"
TOML
(cd / && "$sweep" "$work/arena/experiment/compare.toml" --out "$work/arena/out" -q) \
    || fail "arena sweep exited $?"
grep -q '^run,seed,.*,diffuse,arena,status,' "$work/arena/out/runs.csv" \
    || fail "arena sweep: runs.csv header $(head -n 1 "$work/arena/out/runs.csv")"
[ "$(cut -d, -f14 "$work/arena/out/runs.csv" | tr '\n' ' ')" \
    = "arena ../maps/corridor.toml ../maps/corridor.toml ../maps/bridge-1.toml ../maps/bridge-1.toml " ] \
    || fail "arena sweep: arena column $(cut -d, -f14 "$work/arena/out/runs.csv")"
[ "$(head -n 2 "$work/arena/out/counts.csv" | cut -d, -f1-3 | tr '\n' ' ')" \
    = "run,arena,step 0,../maps/corridor.toml,49 " ] \
    || fail "arena sweep: counts.csv starts $(head -n 2 "$work/arena/out/counts.csv")"
# Each run is trelvane-batch --arena with the run's seed: its counts and its picture, which has
# the arena's size.
tail -n +2 "$work/arena/out/runs.csv" | while IFS=, read -r -a fields; do
    args=(--arena "$work/arena/experiment/${fields[13]}" --seed "${fields[1]}" --agents 20 --steps 150)
    "$batch" "${args[@]}" --counts "$work/batch.csv" --picture "$work/batch.png" >/dev/null \
        || fail "arena run ${fields[0]}: trelvane-batch ${args[*]} exited $?"
    cmp -s <(awk -F, 'NR > 1 && $1 % 50 == 49' "$work/batch.csv") \
        <(awk -F, -v run="${fields[0]}" '$1 == run { print $3 "," $4 }' "$work/arena/out/counts.csv") \
        || fail "arena run ${fields[0]}: counts differ from trelvane-batch ${args[*]}"
    cmp -s "$work/batch.png" "$work/arena/out/pictures/run-${fields[0]}.png" \
        || fail "arena run ${fields[0]}: picture differs from trelvane-batch ${args[*]}"
done
# A region's measure is empty for the runs in an arena without that region.
[ "$(awk -F, 'NR > 1 { print ($19 == "" ? "empty" : "measured") }' "$work/arena/out/runs.csv" \
    | tr '\n' ' ')" = "empty empty measured measured " ] \
    || fail "arena sweep: final_trail_cells_short $(cut -d, -f19 "$work/arena/out/runs.csv")"
head -n 1 "$work/small/runs.csv" | grep -q arena && fail "runs.csv without arenas has an arena column"
"$sweep" "$work/arena/experiment/compare.toml" --out "$work/arena/out" -q \
    || fail "arena sweep resumed: exit status $?"
[ "$(wc -l <"$work/arena/out/runs.csv")" -eq 5 ] || fail "arena sweep resumed: rows added"
# Shards read the arenas from the experiment file's folder; the merge reads the kept copy of the
# experiment, whose arena paths lead nowhere from the sweep's folder, for their names only.
for shard in 1/2 2/2; do
    "$sweep" "$work/arena/experiment/compare.toml" --out "$work/arena/sharded" --shard "$shard" -q \
        || fail "arena shard $shard exited $?"
done
"$sweep" merge "$work/arena/sharded" >/dev/null || fail "arena merge exited $?"
cmp -s <(cut -d, -f1-23 "$work/arena/out/runs.csv") <(cut -d, -f1-23 "$work/arena/sharded/runs.csv") \
    && cmp -s "$work/arena/out/counts.csv" "$work/arena/sharded/counts.csv" \
    || fail "arena shards: the merged tables differ from the sweep's"
cp "$work/arena/maps/corridor.toml" "$work/arena/maps/broken.toml"
sed -i 's/corridor.png/missing.png/' "$work/arena/maps/broken.toml"
printf 'steps = 5\n[fixed]\narena = "../maps/broken.toml"\n' >"$work/arena/experiment/broken.toml"
for command in check sweep; do
    if [ "$command" = check ]; then
        "$sweep" check "$work/arena/experiment/broken.toml" >/dev/null 2>"$work/err"
    else
        "$sweep" "$work/arena/experiment/broken.toml" --out "$work/arena/broken" -q 2>"$work/err"
    fi
    status=$?
    [ "$status" -eq 2 ] || fail "bad arena, $command: exit status $status"
    grep -qF "broken.toml:3:9: arena: " "$work/err" && grep -qF "missing.png" "$work/err" \
        || fail "bad arena, $command: $(cat "$work/err")"
    [ ! -e "$work/arena/broken" ] || fail "bad arena, $command: a folder was made"
done

# Movies that need ffmpeg where it is not installed: check refuses them, and so does the sweep,
# before it makes its folder. WebP movies, and MP4 named for no run, need nothing.
mkdir "$work/nopath"
while IFS='|' read -r name record expected; do
    printf 'steps = 5\n[fixed]\ncell-size = 10\n[record]\n%b\n' "$record" >"$work/encoder.toml"
    for command in check sweep; do
        if [ "$command" = check ]; then
            PATH="$work/nopath" "$sweep" check "$work/encoder.toml" >/dev/null 2>"$work/err"
        else
            PATH="$work/nopath" "$sweep" "$work/encoder.toml" --out "$work/encoder" -q 2>"$work/err"
        fi
        status=$?
        [ "$status" -eq "$expected" ] || fail "$name, $command: exit status $status: $(cat "$work/err")"
        if [ "$expected" -eq 2 ]; then
            grep -qF 'movie-format "' "$work/err" && grep -qF "(Debian package ffmpeg)" "$work/err" \
                || fail "$name, $command: message $(cat "$work/err")"
            [ ! -e "$work/encoder" ] || fail "$name, $command: a folder was made"
        fi
        rm -rf "$work/encoder"
    done
done <<'CASES'
mp4 movies of every run|movies = "all"\nmovie-format = "mp4"|2
webm movie of one run|movies = [0]\nmovie-format = "webm"|2
webp movies|movies = "all"|0
mp4 of no run|movies = "none"\nmovie-format = "mp4"|0
CASES

# MP4 movies into folders whose names ffmpeg would take for a protocol (a time of day, its
# standard output) are whole local files: the world before the first step, every 10th, the last.
if command -v ffprobe >/dev/null; then
    printf 'steps = 25\n[fixed]\ncell-size = 10\n[record]\nmovies = "all"\nmovie-format = "mp4"\n' \
        >"$work/colon.toml"
    for out in 2026-12-17T10:00 'pipe:1'; do
        (cd "$work" && "$sweep" colon.toml --out "$out" -q >"$work/stdout" 2>"$work/err")
        status=$?
        [ "$status" -eq 0 ] || fail "--out $out: exit status $status: $(cat "$work/err")"
        [ "$(ls -A "$work/$out/movies")" = run-000000.mp4 ] \
            || fail "--out $out: movies/ holds $(ls -A "$work/$out/movies")"
        frames=$(ffprobe -v error -count_frames -select_streams v:0 -of csv=p=0 \
            -show_entries stream=nb_read_frames "file:$work/$out/movies/run-000000.mp4")
        [ "$frames" = 4 ] || fail "--out $out: $frames frames, expected 4"
        [ ! -s "$work/stdout" ] || fail "--out $out: the standard output holds $(wc -c <"$work/stdout") bytes"
    done
fi

# Killed with SIGKILL, a sweep can stop nothing; the ffmpeg of its run ends with it all the same.
# The stand-in ffmpeg neither reads nor ends by itself, as a stopped or hung one would not: the
# pipe closed by the kill would never end it.
mkdir "$work/stand-in"
printf '#!/bin/sh\nwhile :; do sleep 1; done\n' >"$work/stand-in/ffmpeg"
chmod +x "$work/stand-in/ffmpeg"
printf 'steps = 1000000\n[record]\nmovies = "all"\nmovie-every = 1\nmovie-format = "mp4"\n' \
    >"$work/orphan.toml"
PATH="$work/stand-in:$PATH" "$sweep" "$work/orphan.toml" --out "$work/orphan" -q 2>/dev/null &
pid=$!
disown "$pid" # its death by SIGKILL is meant, not reported
encoder=""
for _ in $(seq 600); do
    encoder=$(pgrep -P "$pid" -x ffmpeg) && break
    sleep 0.1
done
is_running() { [ -d "/proc/$1" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]; }
if [ -n "$encoder" ]; then
    kill -KILL "$pid"
    for _ in $(seq 600); do
        is_running "$encoder" || break
        sleep 0.1
    done
    if is_running "$encoder"; then
        fail "sweep killed: ffmpeg $encoder lives on"
        kill -KILL "$encoder"
    fi
else
    fail "sweep killed: ffmpeg never started"
    kill -KILL "$pid"
fi

# Values that run the same world are named in a warning by check and by the sweep, which runs.
printf 'steps = 5\n[fixed]\ncell-size = 10\n[vary]\nevaporation = [0, 0.05, 0.1]\n' >"$work/alike.toml"
for command in "check $work/alike.toml" "$work/alike.toml --out $work/alike -q"; do
    # shellcheck disable=SC2086
    "$sweep" $command >/dev/null 2>"$work/err" || fail "$command: exit status $?"
    grep -q "^trelvane-sweep: warning: evaporation 0 and 0.05 give the same runs: " "$work/err" \
        || fail "$command: no warning of the same runs: $(cat "$work/err")"
done

# A folder of another experiment is refused and left as it was.
before=$(cd "$work/small" && sha256sum runs.csv counts.csv experiment.toml)
"$sweep" "$work/long.toml" --out "$work/small" -q 2>"$work/err"
[ $? -eq 2 ] || fail "another experiment's folder: exit status"
grep -q "different experiment" "$work/err" || fail "another experiment's folder: $(cat "$work/err")"
[ "$(cd "$work/small" && sha256sum runs.csv counts.csv experiment.toml)" = "$before" ] \
    || fail "another experiment's folder was changed"

# A file of our own that cannot be written (a folder stands where run 3's picture goes) stops the
# sweep with exit status 2 and the reason; the runs before it are kept, and once the way is clear
# the same command runs the others, to the files of a sweep never stopped.
mkdir -p "$work/blocked/pictures/run-3.png"
cp "$work/small.toml" "$work/blocked/experiment.toml"
"$sweep" "$work/small.toml" --out "$work/blocked" -q 2>"$work/err"
[ $? -eq 2 ] || fail "a picture that cannot be written: exit status"
grep -q "cannot record run 3: .*run-3.png" "$work/err" || fail "a picture that cannot be written: $(cat "$work/err")"
[ "$(cut -d, -f1 "$work/blocked/runs.csv" | tail -n +2 | tr '\n' ' ')" = "0 1 2 " ] \
    || fail "a picture that cannot be written: the runs before it are not kept"
rmdir "$work/blocked/pictures/run-3.png"
"$sweep" "$work/small.toml" --out "$work/blocked" -q || fail "sweep after a picture was unblocked exited $?"
same_results "$work/small" "$work/blocked" "resumed after a picture could not be written"

# A run recorded as failed (no world can fail with the batch runner's values, so its row is made
# here) keeps its row and runs no more, and the exit status is 1.
cp -r "$work/small" "$work/failing"
awk -F, -v OFS=, 'NR > 1 && $1 == 3 { $14 = "failed"; $15 = "no world"; $16 = ""; $17 = "" } 1' \
    "$work/small/runs.csv" >"$work/failing/runs.csv"
awk -F, '$1 != 3' "$work/small/counts.csv" >"$work/failing/counts.csv"
"$sweep" "$work/small.toml" --out "$work/failing" -q 2>"$work/err"
[ $? -eq 1 ] || fail "a failed run: exit status"
grep -q "1 run failed: 3;" "$work/err" || fail "a failed run is not named: $(cat "$work/err")"
[ "$(grep -c ',done,' "$work/failing/runs.csv")" -eq 7 ] || fail "a failed run: the others changed"

# A folder that another sweep holds is refused with exit status 2 and left as it was.
before=$(cd "$work/small" && sha256sum runs.csv counts.csv experiment.toml)
flock "$work/small/sweep.lock" "$sweep" "$work/small.toml" --out "$work/small" -q 2>"$work/err"
[ $? -eq 2 ] || fail "a locked folder: exit status"
grep -q "is in use by another trelvane-sweep" "$work/err" || fail "a locked folder: $(cat "$work/err")"
[ "$(cd "$work/small" && sha256sum runs.csv counts.csv experiment.toml)" = "$before" ] \
    || fail "a locked folder was changed"

# Two sweeps started together on one new folder: one runs, the other is refused (unless the first
# ended before the second began); the folder holds each run once.
"$sweep" "$work/long.toml" --out "$work/together" --jobs 1 -q 2>"$work/err1" &
first=$!
"$sweep" "$work/long.toml" --out "$work/together" --jobs 1 -q 2>"$work/err2" &
second=$!
wait "$first"; status1=$?
wait "$second"; status2=$?
case "$status1 $status2" in
"0 2") grep -q "is in use by another trelvane-sweep" "$work/err2" || fail "together: $(cat "$work/err2")" ;;
"2 0") grep -q "is in use by another trelvane-sweep" "$work/err1" || fail "together: $(cat "$work/err1")" ;;
"0 0") echo "note: the two sweeps did not overlap" ;;
*) fail "two sweeps together: exit statuses $status1 and $status2" ;;
esac
same_results "$work/reference" "$work/together" "two sweeps started together"

# Inputs that are not regular files are refused at once with the reason: a FIFO would block the
# reading forever, a device (made only as root) would fill memory. timeout only ends a hang.
mkdir -p "$work/inputs"
mkfifo "$work/inputs/fifo.toml"
special=("$work/inputs/fifo.toml")
if mknod "$work/inputs/zero.toml" c 1 5 2>/dev/null; then
    special+=("$work/inputs/zero.toml")
fi
for input in "${special[@]}"; do
    timeout 300 "$sweep" check "$input" 2>"$work/err"
    [ $? -eq 2 ] || fail "check $input: exit status"
    grep -q "'$input' is not a regular file" "$work/err" || fail "check $input: $(cat "$work/err")"
    timeout 300 "$sweep" "$input" --out "$work/special" -q 2>"$work/err"
    [ $? -eq 2 ] || fail "sweep of $input: exit status"
    [ ! -e "$work/special" ] || fail "sweep of $input: a folder was made"
done
printf 'steps = 10\n[design]\nfile = "fifo.toml"\n' >"$work/inputs/design.toml"
timeout 300 "$sweep" check "$work/inputs/design.toml" 2>"$work/err"
[ $? -eq 2 ] || fail "a design that is a FIFO: exit status"
grep -q "design: '$work/inputs/fifo.toml' is not a regular file" "$work/err" \
    || fail "a design that is a FIFO: $(cat "$work/err")"

# Past a file size limit (ulimit -f, with SIGXFSZ as the shell leaves it) the sweep stops with exit
# status 2 and the reason, and with the limit lifted the same command finishes the sweep.
(ulimit -f 16 && exec "$sweep" "$work/long.toml" --out "$work/limited" -q 2>"$work/err")
[ $? -eq 2 ] || fail "ulimit -f: exit status"
grep -q "File too large; the runs recorded are kept" "$work/err" || fail "ulimit -f: $(cat "$work/err")"
check_whole_rows "$work/limited"
"$sweep" "$work/long.toml" --out "$work/limited" -q || fail "sweep after ulimit -f exited $?"
same_results "$work/reference" "$work/limited" "resumed after ulimit -f"

# A disk that fills during a sweep: as root, a small tmpfs of our own. The sweep stops with exit
# status 2 and the reason; once there is room, the same command finishes it, no run lost.
if [ "$(id -u)" -eq 0 ] && mkdir -p "$work/disk" && mount -t tmpfs -o size=24k tmpfs "$work/disk" 2>/dev/null; then
    trap 'umount "$work/disk" 2>/dev/null; rm -rf "$work"' EXIT
    "$sweep" "$work/long.toml" --out "$work/disk/out" --jobs 2 -q 2>"$work/err"
    [ $? -eq 2 ] || fail "full disk: exit status"
    grep -q "No space left on device" "$work/err" || fail "full disk: $(cat "$work/err")"
    check_whole_rows "$work/disk/out"
    mount -o remount,size=8m "$work/disk" || fail "full disk: cannot make room"
    "$sweep" "$work/long.toml" --out "$work/disk/out" --jobs 2 -q || fail "sweep after the disk was full exited $?"
    same_results "$work/reference" "$work/disk/out" "resumed after a full disk"
else
    echo "note: not root or no tmpfs, so no full disk"
fi

# Progress: a bar on a terminal, a line per run elsewhere, nothing with --quiet.
if command -v script >/dev/null; then
    script -qfec "'$sweep' '$work/small.toml' --out '$work/terminal'" /dev/null >"$work/tty" 2>&1
    grep -q $'\r\\[#*\\.*\\] [0-9]/8 runs, 0 failed, 0:00 elapsed' "$work/tty" \
        || fail "no progress bar on a terminal: $(head -c 300 "$work/tty" | od -c | head)"
fi
"$sweep" "$work/small.toml" --out "$work/lines" 2>"$work/err" >"$work/out"
[ "$(grep -c '^run [0-9] done in [0-9.]* s ([0-9] of 8)$' "$work/err")" -eq 8 ] \
    || fail "progress lines: $(cat "$work/err")"
grep -q "^8 of 8 runs done; results in $work/lines$" "$work/out" || fail "closing line: $(cat "$work/out")"
"$sweep" "$work/small.toml" --out "$work/quiet" -q 2>"$work/err" >"$work/out"
[ ! -s "$work/err" ] && [ ! -s "$work/out" ] || fail "--quiet printed something"

# Rows go to the files as runs record them and the chart samples long runs, so 200 times the
# steps needs no more memory.
if [ -x /usr/bin/time ]; then
    peak_kb() { # $1: steps
        printf 'steps = %s\n[fixed]\ncell-size = 10\nagents = 0\n' "$1" >"$work/memory.toml"
        rm -rf "$work/memory"
        /usr/bin/time -f %M "$sweep" "$work/memory.toml" --out "$work/memory" -q 2>&1 | tail -n 1
    }
    short=$(peak_kb 1000)
    long=$(peak_kb 200000)
    [ "$((long - short))" -lt 1500 ] || fail "memory: $long KB at 200,000 steps, $short KB at 1000"
    [ "$(wc -l <"$work/memory/counts.csv")" -eq 200001 ] || fail "memory: not a row per step"
fi

echo "$failures failures"
[ "$failures" -eq 0 ]
