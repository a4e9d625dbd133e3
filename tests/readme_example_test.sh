#!/usr/bin/env bash
# The README shows the example experiment; it must be the file that the sweep guide, the package
# and scripts/sweep-example use, not a copy that drifts from it.
set -euo pipefail
readme=$1
example=$2
shown=$(sed -n '/^```toml$/,/^```$/p' "$readme" | sed '1d;$d')
if [ "$shown" != "$(cat "$example")" ]; then
    echo "README's experiment differs from $example:"
    diff <(echo "$shown") "$example" || true
    exit 1
fi
echo "README's experiment is $example"
