#!/usr/bin/env bash
# End-to-end checks of trelvane-batch --movie: MP4 and WebM as ffprobe sees them, and the ways a
# movie fails (an unknown format, no ffmpeg, an unwritable path, a full disk, ffmpeg killed, Ctrl+C):
# each with its exit status, no file left behind and no process left running. The frames
# themselves are compared with the pictures in the batch_tests (test_Movie.cpp).
set -u
batch="$1"
work=$(mktemp -d)
mounted=""
cleanup() {
    [ -z "$mounted" ] || umount "$mounted"
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Nothing but what the case itself left: no movie, no temporary file beside it.
expect_empty() { # $1: case, $2: folder
    [ -z "$(ls -A "$2")" ] || fail "$1: left $(ls -A "$2" | tr '\n' ' ')"
}
# Waits, for at most a minute, until the command succeeds; the work in between is not timed.
wait_until() {
    for _ in $(seq 600); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
ffmpeg_of() { pgrep -P "$1" -x ffmpeg; }
# Whether the movie in the folder has been given a frame: its temporary file outgrew a header.
has_frame() { [ -n "$(find "$1" -type f -size +1k)" ]; }

# MP4 and WebM: one frame every K steps and the last, of the picture's size, at the frame rate.
if command -v ffprobe >/dev/null; then
    for format in mp4 webm; do
        "$batch" --seed 2 --steps 95 --movie-every 10 --fps 25 --movie "$work/m.$format" \
            >/dev/null 2>"$work/err" || fail "$format: $(cat "$work/err")"
        probed=$(ffprobe -v error -count_frames -select_streams v:0 -of csv=p=0 \
            -show_entries stream=nb_read_frames,width,height,pix_fmt,r_frame_rate "$work/m.$format")
        [ "$probed" = "404,404,yuv420p,25/1,10" ] || fail "$format: ffprobe says $probed"
    done
    rm -f "$work"/m.*
else
    fail "ffprobe is missing: scripts/install-deps installs it (Debian package ffmpeg)"
fi

# Refusals before the first step: exit status 2, a message that says why, and no file at all,
# not even the counts of the steps that were never run.
mkdir "$work/out" "$work/nopath" "$work/folder.webp"
while IFS='|' read -r name path_env args message; do
    PATH="$path_env" "$batch" --steps 50 --counts "$work/out/c.csv" $args >/dev/null 2>"$work/err"
    status=$?
    [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
    grep -qF -- "$message" "$work/err" || fail "$name: message $(cat "$work/err")"
    expect_empty "$name" "$work/out"
done <<CASES
unknown format|$PATH|--movie $work/out/m.avi|the formats are .webp, .gif, .mp4, .webm
no ffmpeg for mp4|$work/nopath|--movie $work/out/m.mp4|(Debian package ffmpeg)
no ffmpeg for webm|$work/nopath|--movie $work/out/m.webm|(Debian package ffmpeg)
unwritable path|$PATH|--movie $work/out/no/such/folder/m.webp|--movie: cannot write
movie over a folder|$PATH|--movie $work/folder.webp|is a directory
CASES
# WebP and GIF need no ffmpeg.
PATH="$work/nopath" "$batch" --steps 5 --movie "$work/m.webp" >/dev/null 2>&1 || fail "webp without ffmpeg"

# A full disk (a small file system of its own; only root can make one): status 2, the system's
# reason, and nothing left on it.
if [ "$(id -u)" -eq 0 ] && mkdir "$work/small" && mount -t tmpfs -o size=256k tmpfs "$work/small"; then
    mounted="$work/small"
    for format in webp gif mp4; do
        "$batch" --seed 1 --steps 2000 --movie-every 1 --movie "$work/small/m.$format" \
            >/dev/null 2>"$work/err"
        status=$?
        [ "$status" -eq 2 ] || fail "full disk, $format: exit status $status, expected 2"
        grep -q "m.$format" "$work/err" || fail "full disk, $format: message $(cat "$work/err")"
        expect_empty "full disk, $format" "$work/small"
    done
    umount "$mounted" && mounted=""
else
    echo "note: not root, so a full disk is not tried"
fi

# ffmpeg killed while the run goes on: status 2, a message that says so, no file, no process.
mkdir "$work/killed"
"$batch" --seed 1 --steps 1000000 --movie-every 1 --movie "$work/killed/m.mp4" >/dev/null 2>"$work/err" &
pid=$!
if wait_until ffmpeg_of "$pid" >/dev/null; then
    kill -KILL "$(ffmpeg_of "$pid")"
else
    fail "ffmpeg killed: ffmpeg never started"
    kill -KILL "$pid"
fi
wait "$pid"
status=$?
[ "$status" -eq 2 ] || fail "ffmpeg killed: exit status $status, expected 2"
grep -q "ffmpeg was stopped by signal 9" "$work/err" || fail "ffmpeg killed: message $(cat "$work/err")"
expect_empty "ffmpeg killed" "$work/killed"

# Ctrl+C reaches the whole foreground process group, as from a terminal: status 130, no file, and
# ffmpeg (which has a process group of its own) stopped and waited for.
for format in webp mp4; do
    mkdir "$work/stopped-$format"
    set -m
    "$batch" --seed 1 --steps 1000000 --movie-every 1 --movie "$work/stopped-$format/m.$format" \
        >/dev/null 2>"$work/err" &
    pid=$!
    set +m
    # The first frame has gone to the encoder once the temporary file has more than a header.
    wait_until has_frame "$work/stopped-$format" || fail "Ctrl+C, $format: no frame was ever written"
    encoder=$(ffmpeg_of "$pid")
    kill -INT -- "-$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq 130 ] || fail "Ctrl+C, $format: exit status $status, expected 130"
    expect_empty "Ctrl+C, $format" "$work/stopped-$format"
    if [ -n "$encoder" ] && kill -0 "$encoder" 2>/dev/null; then
        fail "Ctrl+C, $format: ffmpeg $encoder is still running"
    fi
done
[ "$format" = mp4 ] && [ -z "$encoder" ] && fail "Ctrl+C, mp4: ffmpeg was never seen running"

# Frames go to the encoder as they are made: twenty times the frames need no more memory (an
# encoder that kept only the encoded frames, as libwebp's animation encoder does, would need 5 MB
# more). Not in a sanitizer build, whose allocator holds on to freed memory on purpose.
if [ -x /usr/bin/time ] && [ -z "${TRELVANE_SANITIZED:-}" ]; then
    peak_kb() {
        /usr/bin/time -f %M "$batch" --seed 1 --steps "$1" --movie-every 1 \
            --movie "$work/peak.webp" 2>&1 >/dev/null | tail -n 1
    }
    short=$(peak_kb 100)
    long=$(peak_kb 2000)
    [ "$long" -le $((short + 2048)) ] || fail "a movie of 2000 frames peaks at $long KB, of 100 at $short KB"
fi

[ "$failures" -eq 0 ] && echo "movie end-to-end: all checks passed"
exit $((failures > 0))
