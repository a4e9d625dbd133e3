#!/usr/bin/env bash
# Sampled sweeps end to end: the design is kept as design.csv and its rows are the runs'
# parameters, each run equals trelvane-batch with its seed, `analyze` prints and writes the
# indices and their chart, and refuses, writing nothing, a sweep with an unfinished run, one
# without a sampled design, or a column that is no output.
set -u
sweep="$1"
batch="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >"$work/sobol.toml" <<'TOML'
steps = 60
repetitions = 2
seed = 9
[fixed]
cell-size = 10
agents = 40
[sample]
method = "sobol"
samples = 4
[sample.ranges]
evaporation = { from = 0.1, to = 0.6 }
angle = { from = 10, to = 90 }
TOML

checked=$("$sweep" check "$work/sobol.toml") || fail "check exited $?"
# Sampled rates that lose the same amount a step are summed up in one line, not a line a group.
printf '[sample]\nmethod = "lhs"\nsamples = 20\n[sample.ranges]\nevaporation = { from = 0.1, to = 0.3 }\n' \
    >"$work/alike.toml"
"$sweep" check "$work/alike.toml" >/dev/null 2>"$work/warnings" || fail "check of alike.toml exited $?"
[ "$(grep -c warning "$work/warnings")" = 1 ] \
    && grep -q "warning: evaporation: the design's [0-9]* values run 3 different worlds" \
        "$work/warnings" || fail "check warned: $(cat "$work/warnings")"
grep -q "32 runs (16 combinations x 2 repetitions)" <<<"$checked" || fail "check said: $checked"
grep -q "N (D + 2) = 4 x 4" <<<"$checked" || fail "check gave no N (D + 2): $checked"

"$sweep" "$work/sobol.toml" --out "$work/sobol" --jobs 2 -q || fail "sweep exited $?"
# The design's rows, each repeated, are the runs' sampled parameters.
expected=$(tail -n +2 "$work/sobol/design.csv" | awk '{ print; print }')
header=$(head -n 1 "$work/sobol/runs.csv")
IFS=, read -r -a columns <<<"$header"
for i in "${!columns[@]}"; do
    case "${columns[$i]}" in evaporation) e=$((i + 1)) ;; angle) a=$((i + 1)) ;; esac
done
actual=$(tail -n +2 "$work/sobol/runs.csv" | awk -F, -v e="$e" -v a="$a" '{ print $e "," $a }')
[ "$expected" = "$actual" ] || fail "runs.csv's parameters are not design.csv's rows"

# Two runs, against trelvane-batch with their seeds and parameters.
for run in 3 22; do
    row=$(awk -F, -v run="$run" '$1 == run' "$work/sobol/runs.csv")
    IFS=, read -r -a fields <<<"$row"
    args=(--seed "${fields[1]}" --steps 60)
    for i in $(seq 2 12); do
        case "${fields[$i]}" in
        true) args+=("--${columns[$i]}") ;;
        false) ;;
        *) args+=("--${columns[$i]}" "${fields[$i]}") ;;
        esac
    done
    "$batch" "${args[@]}" --counts "$work/batch.csv" >/dev/null || fail "batch ${args[*]} exited $?"
    awk -F, -v run="$run" '$1 == run { print $(NF-1) "," $NF }' "$work/sobol/counts.csv" \
        >"$work/sweep.csv"
    cmp -s <(tail -n +2 "$work/batch.csv") "$work/sweep.csv" \
        || fail "run $run differs from trelvane-batch ${args[*]}"
done

printed=$("$sweep" analyze "$work/sobol") || fail "analyze exited $?"
grep -q "^evaporation " <<<"$printed" || fail "analyze printed no row of evaporation: $printed"
[ "$(head -n 1 "$work/sobol/sensitivity.csv")" = "output,parameter,S1,S1_low,S1_high,ST,ST_low,ST_high" ] \
    || fail "sensitivity.csv's header: $(head -n 1 "$work/sobol/sensitivity.csv")"
[ -s "$work/sobol/sensitivity.png" ] || fail "no sensitivity.png"
"$sweep" analyze "$work/sobol" --output final_count >/dev/null || fail "analyze --output exited $?"
[ -s "$work/sobol/sensitivity-final_count.csv" ] || fail "no sensitivity-final_count.csv"

# Refusals leave no file behind.
refused() { # $1: what; $2: the message's pattern; the rest: the command
    local what="$1" pattern="$2"
    shift 2
    local said
    said=$("$@" 2>&1 >/dev/null)
    local status=$?
    [ "$status" = 2 ] || fail "$what: exit status $status, not 2"
    grep -q -- "$pattern" <<<"$said" || fail "$what: said '$said'"
}
cp -r "$work/sobol" "$work/cut"
rm -f "$work/cut"/sensitivity*
sed -i '$ d' "$work/cut/runs.csv"
refused "unfinished run" "1 of 32 runs are not finished (the first is run 31)" \
    "$sweep" analyze "$work/cut"
refused "not an output" "no output column 'seed'" "$sweep" analyze "$work/cut" --output seed
ls "$work/cut" | grep -q sensitivity && fail "a refused analyze wrote a file"

cat >"$work/full.toml" <<'TOML'
steps = 20
[vary]
agents = [10, 20]
TOML
"$sweep" "$work/full.toml" --out "$work/full" -q || fail "full factorial sweep exited $?"
refused "no design" "no sampled design" "$sweep" analyze "$work/full"
ls "$work/full" | grep -q sensitivity && fail "analyze of a factorial sweep wrote a file"

# The trail threshold is sampled like the other whole numbers, and an output that is empty in
# some runs (directness without a network) is analysed from the runs that have it.
cat >"$work/threshold.toml" <<'TOML'
steps = 100
seed = 2
[fixed]
agents = 100
[sample]
method = "morris"
samples = 4
[sample.ranges]
trail-threshold = { from = 10, to = 90 }
evaporation = { from = 0.1, to = 0.6 }
[record]
every = 20
measures = ["trail_length", "directness", "round_trip_steps"]
TOML
"$sweep" "$work/threshold.toml" --out "$work/threshold" -q || fail "trail-threshold sweep exited $?"
awk -F, 'NR > 1 && ($1 !~ /^[0-9]+$/ || $1 < 10 || $1 > 90) { exit 1 }' "$work/threshold/design.csv" \
    || fail "sampled trail thresholds: $(cut -d, -f1 "$work/threshold/design.csv" | tr '\n' ' ')"
printed=$("$sweep" analyze "$work/threshold" --output mean_directness --resamples 100) \
    || fail "analyze of an output empty in some runs exited $?"
grep -q "^trail-threshold " <<<"$printed" || fail "analyze printed no row of trail-threshold: $printed"
empty=$(named=$(head -n 1 "$work/threshold/runs.csv" | tr , '\n' | grep -nx mean_directness | cut -d: -f1)
    awk -F, -v c="$named" 'NR > 1 && $c == "" { n++ } END { print n + 0 }' "$work/threshold/runs.csv")
if [ "$empty" -gt 0 ]; then
    grep -q "mean_directness is empty in $empty of 12 runs" <<<"$printed" \
        || fail "analyze did not say that $empty runs are left out: $printed"
fi
cat >"$work/no-trips.toml" <<'TOML'
steps = 20
[fixed]
agents = 0
[sample]
method = "lhs"
samples = 4
[sample.ranges]
angle = { from = 10, to = 90 }
[record]
measures = ["round_trip_steps"]
TOML
"$sweep" "$work/no-trips.toml" --out "$work/no-trips" -q || fail "sweep without agents exited $?"
refused "empty everywhere" "no run has a value of mean_round_trip_steps" \
    "$sweep" analyze "$work/no-trips" --output mean_round_trip_steps
ls "$work/no-trips" | grep -q sensitivity && fail "a refused analyze wrote a file"

[ "$failures" -eq 0 ] || exit 1
echo "sampled sweeps: all checks passed"
