#!/usr/bin/env bash
# Installs what is missing, builds, and starts a program: the acquisition program TWK3
# on the simulated amplifiers (no argument), or the analysis program PNQ ("pnq").
# Without a display it runs inside a virtual one (xvfb-run -a).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-twk3}" in
    twk3 | TWK3) name=TWK3 ;;
    pnq | PNQ) name=PNQ ;;
    *) echo "Usage: bash scripts/run.sh [pnq]   (no argument: the acquisition program TWK3)" >&2; exit 2 ;;
esac
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
prog=$(find "$build" -maxdepth 4 -type f -name "$name" -perm -u+x | head -n 1)
if [ -z "$prog" ]; then
    echo "$name is not built (was the build restricted with CORVIDA_DIRS?). Runnable now:"
    find "$build" -maxdepth 4 -type f -perm -u+x \( -name TWK3 -o -name PNQ -o -name ccftool -o -name recprobe -o -name benchmarks \) -printf '  %p\n'
    echo "  ctest --test-dir $build   (every test)"
    exit 1
fi
# The build folder holds the scrambled sample configuration folder "configs/",
# which TWK3 finds under its current folder; with no amplifier attached the
# simulated ones of that folder are plugged.
cd "$build"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: $name runs in a virtual X display; its messages follow here. Ctrl+C ends it."
    exec xvfb-run -a "$prog"
fi
exec "$prog"
