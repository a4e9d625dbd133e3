#!/usr/bin/env bash
# The Debian package, made by CPack from a finished build, installed with dpkg into a fresh root
# and checked there: lintian finds no error, its dependencies are met on this machine, the
# programs run from the installed path, the manual pages render, the desktop entry and the
# metainfo validate, the icons and the model guide are where the desktop and the window look, and
# removing the package leaves nothing behind.
#
# A fresh root (dpkg --root) rather than this machine's own: the test then needs no root, leaves
# the machine as it was, and two build trees can run it at once. The package has no maintainer
# scripts to run, and the dependencies are checked against this machine separately.
# Usage: package_test.sh BUILD_DIR VERSION SOURCE_DIR
set -u
build="$1"
version="$2"
source="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# -- The package
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb="$work/cpack/trelvane_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work/cpack"; echo "FAIL: no $(basename "$deb")"; exit 1; }

[ "$(dpkg-deb --field "$deb" Section)" = science ] || fail "section: $(dpkg-deb --field "$deb" Section)"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    [[ ", $depends," == *", $library ("* ]] || fail "Depends lacks $library: $depends"
done
# The font the form is laid out for; without it the labels are cut short.
[[ "$depends," == "fonts-wine,"* || "$depends," == *", fonts-wine,"* ]] \
    || fail "Depends lacks fonts-wine: $depends"
# What dpkg -i would check on this machine: every dependency installed, at a version it asks for.
dpkg-checkbuilddeps -d "$depends" /dev/null || fail "dependencies not met here: $depends"

echo "== lintian"
lintian --fail-on error --display-info "$deb" 2>&1 | grep -v 'running with root privileges' \
    | tee "$work/lintian.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports errors"

# -- Installed into a fresh root
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# --path-include: a machine whose dpkg leaves out documentation (as slim container images do)
# would otherwise leave out the manual pages and the model guide, which are checked below.
dpkg_root=(dpkg --root="$root" --force-script-chrootless --path-include='*')
[ "$(id -u)" -eq 0 ] || dpkg_root+=(--force-not-root)
# --force-depends: the fresh root has no libraries to depend on; the programs use this machine's.
"${dpkg_root[@]}" --force-depends --install "$deb" >"$work/dpkg.log" 2>&1 \
    || { cat "$work/dpkg.log"; fail "dpkg --install"; }
usr="$root/usr"
programs=(trelvane trelvane-batch trelvane-sweep)

# Every program answers --version and --help, the window too, with no display to open.
for program in "${programs[@]}"; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/$program" --version 2>&1)
    [ "$out" = "$program $version" ] || fail "$program --version: $out"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/$program" --help \
        | grep -q "^Usage: $program" || fail "$program --help"
done

# The manual pages render without a complaint from groff, each with its hand-written sections.
for program in "${programs[@]}"; do
    page="$usr/share/man/man1/$program.1.gz"
    [ -f "$page" ] || { fail "no manual page $page"; continue; }
    MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/page.err" \
        || fail "man -l $program exited $?"
    [ -s "$work/page.err" ] && fail "man -l $program: $(cat "$work/page.err")"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS EXAMPLES "SEE ALSO"; do
        grep -q "^$section" "$work/page.txt" || fail "$program's manual page has no $section"
    done
done

# A short batch run and a tiny sweep of two runs.
(cd "$work" && "$usr/bin/trelvane-batch" --seed 3 --steps 40 --counts counts.csv >/dev/null) \
    || fail "batch run from the installed path"
[ "$(wc -l <"$work/counts.csv" 2>/dev/null)" = 41 ] || fail "batch run: counts.csv is not 41 lines"
cat >"$work/tiny.toml" <<'EXPERIMENT'
steps = 20
seed = 5
[fixed]
agents = 30
[vary]
evaporation = [0.1, 0.5]
EXPERIMENT
"$usr/bin/trelvane-sweep" "$work/tiny.toml" --out "$work/sweep" --jobs 2 --quiet \
    >"$work/sweep.log" 2>&1 || fail "tiny sweep exited $?: $(cat "$work/sweep.log")"
[ "$(grep -c ',done,' "$work/sweep/runs.csv" 2>/dev/null)" = 2 ] \
    || fail "tiny sweep: runs.csv does not list 2 done runs"
# The summary chart comes from the plotting program in libexec, which the sweep finds from its own
# installed path.
[ -s "$work/sweep/summary.png" ] || fail "tiny sweep: no summary.png"

# The Python module, when the build made one, imports for the system's Python from where the
# package puts it, and its world is the installed batch runner's.
python_dir="$usr/lib/python3/dist-packages"
if [ -d "$build/python/trelvane" ]; then
    [ -f "$python_dir/trelvane/__init__.py" ] || fail "the Python module is not installed"
    "$usr/bin/trelvane-batch" --seed 4 --steps 30 --state "$work/state.txt" >/dev/null
    PYTHONPATH="$python_dir" /usr/bin/python3 -c "
import sys, trelvane
w = trelvane.World(4)
w.step(30)
marks = open(sys.argv[1]).read().split('agents')[0].split()[2:]
assert list(map(int, marks)) == w.marks.ravel().tolist()
" "$work/state.txt" || fail "the installed Python module"
fi

# The window starts from the installed path (it runs until stopped: 124 is timeout's).
QT_QPA_PLATFORM=offscreen timeout 3 "$usr/bin/trelvane" >/dev/null 2>&1
[ $? -eq 124 ] || fail "the installed window did not keep running"

# The desktop's files.
id=org.trelvane.Trelvane
desktop-file-validate "$usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 \
    || { cat "$work/appstream.log"; fail "appstreamcli validate"; }
grep -q "<release version=\"$version\"" "$usr/share/metainfo/$id.metainfo.xml" \
    || fail "the metainfo's newest release is not $version"
# The saved worlds' type, built into a database of its own (the installed root stays as dpkg left
# it): known by the name and by the first bytes that trelvane-batch --save writes.
mkdir -p "$work/mime/packages"
cp "$usr/share/mime/packages/$id.xml" "$work/mime/packages/" || fail "no MIME type for saved worlds"
update-mime-database "$work/mime" || fail "update-mime-database"
grep -q '^[0-9]*:application/x-trelvane-world:\*\.trelvane$' "$work/mime/globs2" \
    || fail "the MIME type has no *.trelvane name"
"$usr/bin/trelvane-batch" --seed 1 --steps 5 --save "$work/world.trelvane" >/dev/null || fail "--save"
LC_ALL=C grep -aqF "$(head -c 15 "$work/world.trelvane")" "$work/mime/magic" \
    || fail "the MIME type's magic is not a saved world's first bytes"
file "$usr/share/icons/hicolor/scalable/apps/$id.svg" | grep -q 'SVG' || fail "scalable icon"
for size in 16 32 48 64 128 256; do
    icon="$usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
    file "$icon" | grep -q "PNG image data, $size x $size," || fail "icon $icon: $(file -b "$icon")"
    # The committed PNGs are the SVG as scripts/make-icons renders it now.
    if command -v rsvg-convert >/dev/null; then
        rsvg-convert --width "$size" --height "$size" "$source/data/icons/$id.svg" -o "$work/icon.png"
        cmp -s "$work/icon.png" "$icon" || fail "the ${size} px icon is stale: run scripts/make-icons"
    fi
done

# Where the window looks for its guide (beside the program, ../share/trelvane), with every picture
# it names, relative to itself; /usr/share/doc holds only what people read.
guide="$usr/bin/../share/trelvane/model.md"
[ -f "$guide" ] || fail "no model guide at $guide"
[ -e "$usr/share/doc/trelvane/model.md" ] && fail "the model guide is also in /usr/share/doc"
strings "$usr/bin/trelvane" | grep -qF "$source" && fail "the window names the source folder $source"
for picture in $(grep -o '](model/[^)]*)' "$guide" | sed 's/^](//; s/)$//'); do
    [ -f "$(dirname "$guide")/$picture" ] || fail "the model guide's $picture is not installed"
done
for example in "$source"/docs/examples/*.toml "$source"/docs/arenas/*.toml; do
    [ -e "$example" ] || continue
    folder=$(basename "$(dirname "$example")")
    [ -f "$usr/share/doc/trelvane/$folder/$(basename "$example")" ] \
        || fail "example $folder/$(basename "$example") not installed"
done

# -- Removed again, leaving no file.
"${dpkg_root[@]}" --remove trelvane >>"$work/dpkg.log" 2>&1 || fail "dpkg --remove"
left=$(find "$usr" -type f 2>/dev/null)
[ -z "$left" ] || fail "files left after removal: $left"

[ "$failures" -eq 0 ] && echo "package test passed: $(basename "$deb")"
exit $((failures > 0))
