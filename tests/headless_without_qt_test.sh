#!/usr/bin/env bash
# The headless programs load no Qt library: a batch run, and every run of a sweep, start without
# the toolkit's start-up cost. The sweep's chart program may load Qt; it runs only for the chart.
set -uo pipefail
status=0
for program in "$@"; do
    libraries=$(ldd "$program") || { echo "ldd failed on $program"; exit 1; }
    if grep -i 'libQt' <<<"$libraries"; then
        echo "FAIL: $program loads Qt"
        status=1
    fi
done
exit $status
