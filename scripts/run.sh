#!/usr/bin/env bash
# Installs what is missing, builds, and starts the acquisition program TWK3 on the
# simulated amplifiers. Without a display it runs inside a virtual one (xvfb-run -a).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
prog=$(find "$build" -maxdepth 4 -type f -name TWK3 -perm -u+x | head -n 1)
if [ -z "$prog" ]; then
    echo "The acquisition program is not built (was the build restricted with CORVIDA_DIRS?). Runnable now:"
    find "$build" -maxdepth 4 -type f -perm -u+x \( -name ccftool -o -name benchmarks \) -printf '  %p\n'
    echo "  ctest --test-dir $build   (every test)"
    exit 1
fi
# The build folder holds the scrambled sample configuration folder "configs/",
# which the program finds under its current folder; with no amplifier attached
# the simulated ones of that folder are plugged.
cd "$build"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: TWK3 runs in a virtual X display; its messages follow here. Ctrl+C ends it."
    exec xvfb-run -a "$prog"
fi
exec "$prog"
