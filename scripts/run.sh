#!/usr/bin/env bash
# Installs what is missing, builds one program (only what it needs: no tests, no
# benchmarks) and starts it: the acquisition program TWK3 on the simulated
# amplifiers (no argument), or the analysis program PNQ ("pnq").
# Without a display it runs inside a virtual one (xvfb-run). Ctrl+C or SIGTERM
# ends TWK3 as closing its window does: recordings are finished and whole, and
# the next start shows no crash box.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-twk3}" in
    twk3 | TWK3) name=TWK3; targets=(TWK3 tools_sample_configs) ;;
    pnq | PNQ) name=PNQ; targets=(PNQ) ;;
    *) echo "Usage: bash scripts/run.sh [pnq]   (no argument: the acquisition program TWK3)" >&2; exit 2 ;;
esac
bash "$root/scripts/deps.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release}
if ! cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"; then
    echo "$name could not be built (was the build restricted with CORVIDA_DIRS?)."
    exit 1
fi
prog=$(find "$build" -maxdepth 4 -type f -name "$name" -perm -u+x | head -n 1)
# The build folder holds the scrambled sample configuration folder "configs/",
# which TWK3 finds under its current folder; with no amplifier attached the
# simulated ones of that folder are plugged.
cd "$build"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$prog"
fi
echo "No display: $name runs in a virtual X display; its messages follow here."
echo "Ctrl+C ends it as closing its window does (for TWK3: recordings finished, no crash box at the next start)."
# The virtual display runs in a session of its own, so that Ctrl+C reaches
# the program alone and not the display under it; the program is told here.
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
