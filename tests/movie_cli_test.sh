#!/usr/bin/env bash
# End-to-end checks of trelvane-batch --movie: MP4 and WebM as ffprobe sees them, names that ffmpeg
# would take for protocols, and the ways a movie fails (an unknown format, no ffmpeg, an unwritable
# path, a full disk, ffmpeg killed or stopped, Ctrl+C, the runner killed): each with its exit
# status, no file left behind and no process left running. The frames
# themselves are compared with the pictures in the batch_tests (test_Movie.cpp).
set -u
batch=$(realpath "$1")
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
# Whether a process has ended: gone, or a zombie that nobody has reaped yet.
has_ended() { [ ! -d "/proc/$1" ] || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }
is_gone() { ! kill -0 "$1" 2>/dev/null; }
# Whether a thread of the process waits for the encoder to take more: in a write to the full pipe
# or a poll of it.
waits_for_encoder() { grep -qE '^(pipe_write|.*poll.*)$' /proc/"$1"/task/*/wchan 2>/dev/null; }
# Whether the movie in the folder has been given a frame: its temporary file outgrew a header.
has_frame() { [ -n "$(find "$1" -type f -size +1k)" ]; }

# MP4 and WebM: the world before the first step, then one frame every K steps and the last, of
# the picture's size, at the frame rate.
if command -v ffprobe >/dev/null; then
    for format in mp4 webm; do
        "$batch" --seed 2 --steps 95 --movie-every 10 --fps 25 --movie "$work/m.$format" \
            >/dev/null 2>"$work/err" || fail "$format: $(cat "$work/err")"
        probed=$(ffprobe -v error -count_frames -select_streams v:0 -of csv=p=0 \
            -show_entries stream=nb_read_frames,width,height,pix_fmt,r_frame_rate "$work/m.$format")
        [ "$probed" = "404,404,yuv420p,25/1,11" ] || fail "$format: ffprobe says $probed"
    done
    rm -f "$work"/m.*
    # Names that ffmpeg would take for a protocol (its standard output, the network, a protocol
    # it lacks) are local files like any other: each movie is whole under its own name, with
    # nothing beside it and nothing on the standard output.
    for name in 'pipe:1.webm' 'file:w.webm' 'run-10:00.mp4' 'http:q.mp4'; do
        mkdir "$work/colon"
        (cd "$work/colon" && "$batch" --seed 2 --steps 25 --movie "$name" >"$work/stdout" 2>"$work/err")
        status=$?
        [ "$status" -eq 0 ] || fail "$name: exit status $status: $(cat "$work/err")"
        [ "$(ls -A "$work/colon")" = "$name" ] || fail "$name: the folder holds $(ls -A "$work/colon")"
        frames=$(ffprobe -v error -count_frames -select_streams v:0 -of csv=p=0 \
            -show_entries stream=nb_read_frames "file:$work/colon/$name")
        [ "$frames" = 4 ] || fail "$name: $frames frames, expected 4 (steps 0, 10, 20, 25)"
        grep -q "^25 steps" "$work/stdout" && [ "$(wc -l <"$work/stdout")" -eq 1 ] \
            || fail "$name: the standard output holds $(wc -c <"$work/stdout") bytes"
        rm -rf "$work/colon"
    done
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

# An ffmpeg that stops reading (kill -STOP) holds the run in a write to its full pipe; Ctrl+C or
# SIGTERM still ends it, with status 130, no file and ffmpeg stopped and waited for.
for signal in INT TERM; do
    mkdir "$work/held-$signal"
    "$batch" --seed 1 --steps 1000000 --movie-every 1 --movie "$work/held-$signal/m.mp4" \
        >/dev/null 2>"$work/err" &
    pid=$!
    encoder=""
    wait_until ffmpeg_of "$pid" >/dev/null && encoder=$(ffmpeg_of "$pid")
    [ -n "$encoder" ] && kill -STOP "$encoder"
    wait_until waits_for_encoder "$pid" || fail "held by ffmpeg, $signal: the run never waited for it"
    kill "-$signal" "$pid"
    if ! wait_until is_gone "$pid"; then
        fail "held by ffmpeg, $signal: the run went on waiting for the stopped ffmpeg"
        kill -KILL "$pid" 2>/dev/null
    fi
    wait "$pid"
    status=$?
    [ "$status" -eq 130 ] || fail "held by ffmpeg, $signal: exit status $status, expected 130"
    expect_empty "held by ffmpeg, $signal" "$work/held-$signal"
    [ -n "$encoder" ] && ! is_gone "$encoder" && fail "held by ffmpeg, $signal: ffmpeg is left" \
        && kill -KILL "$encoder"
done

# Killed with SIGKILL, the run can stop nothing; its ffmpeg ends with it all the same. The
# stand-in ffmpeg neither reads nor ends by itself, as a stopped or hung one would not: the pipe
# closed by the kill would never end it.
mkdir "$work/stand-in" "$work/orphan"
printf '#!/bin/sh\nwhile :; do sleep 1; done\n' >"$work/stand-in/ffmpeg"
chmod +x "$work/stand-in/ffmpeg"
PATH="$work/stand-in:$PATH" "$batch" --seed 1 --steps 1000000 --movie-every 1 \
    --movie "$work/orphan/m.mp4" >/dev/null 2>&1 &
pid=$!
disown "$pid" # its death by SIGKILL is meant, not reported
if wait_until ffmpeg_of "$pid" >/dev/null; then
    encoder=$(ffmpeg_of "$pid")
    kill -KILL "$pid"
    wait_until has_ended "$encoder" || { fail "runner killed: ffmpeg $encoder lives on"; kill -KILL "$encoder"; }
else
    fail "runner killed: ffmpeg never started"
    kill -KILL "$pid"
fi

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
