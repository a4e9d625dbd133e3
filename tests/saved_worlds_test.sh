#!/usr/bin/env bash
# Saved worlds from an earlier build load and run on to the files that build wrote: the counts,
# the state, the picture and the world saved again, byte for byte (tests/worlds/README.md).
set -uo pipefail
batch="$1"
worlds="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
while read -r name output expected; do
    if [ ! -f "$work/$name.done" ]; then
        "$batch" --load "$worlds/$name.trelvane" --steps 150 --counts "$work/$name.c" \
            --state "$work/$name.s" --picture "$work/$name.p" --save "$work/$name.w" \
            >/dev/null 2>"$work/err" || { echo "FAIL: $name: $(cat "$work/err")"; failures=$((failures + 1)); }
        touch "$work/$name.done"
    fi
    actual=$(sha256sum <"$work/$name.$output" 2>/dev/null | cut -d' ' -f1)
    [ "$actual" = "$expected" ] || { echo "FAIL: $name: $output differs"; failures=$((failures + 1)); }
done <"$worlds/continued.sha256"
[ "$failures" -eq 0 ] && echo "every saved world ran on to the recorded files"
exit $((failures > 0))
