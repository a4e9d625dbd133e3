#!/usr/bin/env bash
# Saved worlds written by earlier builds must load and run on exactly as they would have: saved
# again at once they are the same bytes, and forty steps on they give the files that the build
# which wrote them gave (hashes below, recorded with that build). One world follows the smell by
# the roulette wheel with diffusion, so that its agents hold view shares; one climbs hills.
set -u
batch="$1"
fixtures="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expected=$(cat <<'TABLE'
roulette-diffusing trelvane f7cc3c5f963c18094d02ce84e194725a4b0527ec0d9a3cc39140f98383d9df88
roulette-diffusing state 2ffbb1cecdc93116d63c55b2f2848d50b83386dcfa3a0a04bc0aed9b379e8948
roulette-diffusing counts 6d6892ba88c3f57b529dc0f68d643670228cb3d4e5412c84eec27ddde07e7ff2
roulette-diffusing png 8d3c3332044ce6494a3e004f6318f86b3a048a0d49e99c509e2b93568ed3a355
hill-climbing trelvane a6325724eb6a38ca0e3bce96d40376ae1fd27dd94bc692daf21ade588773a89c
hill-climbing state 46e8882b8796e2d73d6b56a046d88a1489ff9697561340ff1550fc094f60de4d
hill-climbing counts d17cbda32aeeb7431929c924b3cacbf398236597f928532f0cae7911bd8719b4
hill-climbing png ae29ba6f3943cc95cc26d227d0b522e2c12477c5f2893b10c6c96dc3f0ed3fde
TABLE
)

for name in roulette-diffusing hill-climbing; do
    world="$fixtures/$name.trelvane"
    "$batch" --load "$world" --steps 0 --save "$work/again.trelvane" >/dev/null 2>&1 \
        || fail "$name: loading and saving failed"
    cmp -s "$world" "$work/again.trelvane" || fail "$name: saved again, the bytes differ"

    "$batch" --load "$world" --steps 40 --save "$work/on.trelvane" --state "$work/on.state" \
        --counts "$work/on.counts" --picture "$work/on.png" >/dev/null 2>&1 \
        || fail "$name: running on failed"
    for output in trelvane state counts png; do
        want=$(awk -v n="$name" -v o="$output" '$1 == n && $2 == o { print $3 }' <<<"$expected")
        got=$(sha256sum <"$work/on.$output" | cut -d' ' -f1)
        [ "$got" = "$want" ] || fail "$name: the $output after 40 steps differs"
    done
done

[ "$failures" -eq 0 ] && echo "saved worlds of earlier builds load and run on unchanged"
exit $((failures > 0))
