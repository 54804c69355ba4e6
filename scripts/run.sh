#!/usr/bin/env bash
# Installs what is missing, builds the acquisition program TWK3 (only what it
# needs: no tests, no benchmarks) and starts it on the simulated amplifiers.
# Without a display it runs inside a virtual one (xvfb-run). Ctrl+C or SIGTERM
# ends it as closing its window does: recordings are finished and whole, and
# the next start shows no crash box.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
if ! cmake --build "$build" --parallel "$(nproc)" --target TWK3 sample_configs; then
    echo "The acquisition program could not be built (was the build restricted with CORVIDA_DIRS?)."
    exit 1
fi
prog=$(find "$build" -maxdepth 4 -type f -name TWK3 -perm -u+x | head -n 1)
# The build folder holds the scrambled sample configuration folder "configs/",
# which the program finds under its current folder; with no amplifier attached
# the simulated ones of that folder are plugged.
cd "$build"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$prog"
fi
echo "No display: TWK3 runs in a virtual X display; its messages follow here."
echo "Ctrl+C ends it as closing its window does (recordings finished, no crash box at the next start)."
# The virtual display runs in a session of its own, so that Ctrl+C reaches
# TWK3 alone and not the display under it; the program is told here.
pidfile=$(mktemp)
trap 'rm -f "$pidfile"' EXIT
setsid xvfb-run -a -s "-screen 0 1920x1080x24" sh -c 'echo $$ > "$0"; exec "$1"' "$pidfile" "$prog" &
runner=$!
forward() { [ -s "$pidfile" ] && kill -TERM "$(cat "$pidfile")" 2>/dev/null || true; }
trap forward INT TERM
status=0
while kill -0 "$runner" 2>/dev/null; do
    # A trapped signal ends the wait early; the program's own end ends the loop.
    wait "$runner" && status=0 || status=$?
done
exit "$status"
