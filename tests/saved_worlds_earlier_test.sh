#!/usr/bin/env bash
# Saved worlds written by an earlier build must load and run on exactly as they would have: forty
# steps on they give the state, counts and picture that the build which wrote them gave (hashes
# below, recorded with that build), and what this build saves of them loads and saves again to
# the same bytes, before and after the steps. One world follows the smell by the roulette wheel
# with diffusion, so that its agents hold view shares; one climbs hills. (The files themselves
# are not compared with the earlier build's: a world saved by the batch runner now keeps the
# window's controls too.)
set -u
batch="$1"
fixtures="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expected=$(cat <<'TABLE'
roulette-diffusing state 2ffbb1cecdc93116d63c55b2f2848d50b83386dcfa3a0a04bc0aed9b379e8948
roulette-diffusing counts 6d6892ba88c3f57b529dc0f68d643670228cb3d4e5412c84eec27ddde07e7ff2
roulette-diffusing png 8d3c3332044ce6494a3e004f6318f86b3a048a0d49e99c509e2b93568ed3a355
hill-climbing state 46e8882b8796e2d73d6b56a046d88a1489ff9697561340ff1550fc094f60de4d
hill-climbing counts d17cbda32aeeb7431929c924b3cacbf398236597f928532f0cae7911bd8719b4
hill-climbing png ae29ba6f3943cc95cc26d227d0b522e2c12477c5f2893b10c6c96dc3f0ed3fde
TABLE
)

for name in roulette-diffusing hill-climbing; do
    world="$fixtures/$name.trelvane"
    "$batch" --load "$world" --steps 40 --save "$work/on.trelvane" --state "$work/on.state" \
        --counts "$work/on.counts" --picture "$work/on.png" >/dev/null 2>&1 \
        || fail "$name: running on failed"
    for output in state counts png; do
        want=$(awk -v n="$name" -v o="$output" '$1 == n && $2 == o { print $3 }' <<<"$expected")
        got=$(sha256sum <"$work/on.$output" | cut -d' ' -f1)
        [ "$got" = "$want" ] || fail "$name: the $output after 40 steps differs"
    done
    # What this build saves, loaded and saved again without a step, is the same bytes.
    "$batch" --load "$world" --steps 0 --save "$work/first.trelvane" >/dev/null 2>&1 \
        || fail "$name: loading and saving failed"
    for saved in first on; do
        "$batch" --load "$work/$saved.trelvane" --steps 0 --save "$work/again.trelvane" \
            >/dev/null 2>&1 || fail "$name: loading the $saved save failed"
        cmp -s "$work/$saved.trelvane" "$work/again.trelvane" \
            || fail "$name: the $saved save, saved again, differs"
    done
done

[ "$failures" -eq 0 ] && echo "saved worlds of earlier builds load and run on unchanged"
exit $((failures > 0))
