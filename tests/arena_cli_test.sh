#!/usr/bin/env bash
# trelvane-batch --arena end to end: an arena runs with a picture of its own size, a saved arena
# world goes on as the run that never stopped, and a bad arena file exits 2 writing nothing.
set -u
batch="$1"
arenas="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The width and height that a PNG file's header gives.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }

arena="$arenas/wall.toml"
"$batch" --arena "$arena" --cell-size 4 --seed 5 --steps 300 --state "$work/whole.state" \
    --picture "$work/whole.png" --trips "$work/whole.trips" --layout "$work/layout.txt" \
    >"$work/out" 2>"$work/err" || fail "arena run exited $? ($(cat "$work/err"))"
[ "$(png_size "$work/whole.png")" = "160x120" ] || fail "picture is $(png_size "$work/whole.png"), not 160x120"
[ "$(head -n 1 "$work/whole.state")" = "40 30" ] || fail "state grid: $(head -n 1 "$work/whole.state")"
[ "$(tail -n +2 "$work/whole.trips" | cut -d, -f1-3 | tr '\n' ' ')" = "0,3,10 1,3,15 2,3,15 " ] \
    || fail "trips: one row per listed home: $(cat "$work/whole.trips")"
[ "$(grep -c '^site ' "$work/layout.txt")" = 3 ] || fail "layout: not 3 sites"
[ "$(grep -c '^goal_cell ' "$work/layout.txt")" = 9 ] || fail "layout: not 9 goal cells"
grep -q '^center ' "$work/layout.txt" && fail "layout: an arena has no center line"

# Saved and loaded: the same state and picture as the run that never stopped.
"$batch" --arena "$arena" --cell-size 4 --seed 5 --steps 180 --save "$work/world" >/dev/null \
    || fail "saving an arena world"
"$batch" --load "$work/world" --steps 120 --state "$work/loaded.state" --picture "$work/loaded.png" \
    >/dev/null 2>"$work/err" || fail "loading an arena world exited $? ($(cat "$work/err"))"
cmp -s "$work/whole.state" "$work/loaded.state" || fail "loaded arena world: state differs"
cmp -s "$work/whole.png" "$work/loaded.png" || fail "loaded arena world: picture differs"

# Bad arenas: exit status 2, a message naming the file, and no file written.
mkdir "$work/bad"
printf 'map = "map.png"\n' >"$work/bad/not-png.toml"
printf 'not a picture' >"$work/bad/map.png"
printf 'map = "../wall.png"\n' >"$work/bad/outside.toml"
printf 'map = "map.png"\nwraps = true\n' >"$work/bad/unknown-key.toml"
check_refused() { # $1: arena file, $2: words the message must hold
    rm -f "$work/out".*
    "$batch" --arena "$1" --steps 5 --state "$work/out.state" --picture "$work/out.png" \
        --save "$work/out.world" 2>"$work/refusal"
    local status=$?
    [ "$status" = 2 ] || fail "$1: exit status $status, not 2"
    grep -qF -- "$2" "$work/refusal" || fail "$1: message '$(cat "$work/refusal")' lacks '$2'"
    ls "$work"/out.* >/dev/null 2>&1 && fail "$1: a file was written"
}
check_refused "$work/bad/missing.toml" "cannot read '$work/bad/missing.toml'"
check_refused "$work/bad/not-png.toml" "$work/bad/map.png: is not a PNG picture"
check_refused "$work/bad/outside.toml" "$work/bad/outside.toml:1:7: map: '../wall.png' leads out"
check_refused "$work/bad/unknown-key.toml" "$work/bad/unknown-key.toml:2:1: unknown key 'wraps'"
"$batch" --load "$work/world" --arena "$arena" --steps 1 2>"$work/refusal"
[ $? = 2 ] && grep -q -- '--arena: only a new setup reads it' "$work/refusal" \
    || fail "--arena beside --load: $(cat "$work/refusal")"

# A picture wider than 4096 pixels is refused only when one is written.
"$batch" --arena "$arenas/corridor.toml" --cell-size 10 --steps 5 --picture "$work/wide.png" \
    2>"$work/refusal"
[ $? = 2 ] && grep -q 'the picture of 4200 x 30 pixels .* is larger than 4096 x 4096' "$work/refusal" \
    || fail "too wide a picture: $(cat "$work/refusal")"
[ -e "$work/wide.png" ] && fail "too wide a picture was written"
"$batch" --arena "$arenas/corridor.toml" --cell-size 10 --steps 5 --state "$work/wide.state" \
    >/dev/null || fail "a wide arena without pictures"

[ "$failures" = 0 ] || { echo "arena end-to-end: $failures check(s) failed"; exit 1; }
echo "arena end-to-end: all checks passed"
