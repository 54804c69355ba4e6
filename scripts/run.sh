#!/usr/bin/env bash
# Installs what is missing, builds, and starts the acquisition program on the simulated amplifier.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
prog=$(find "$build" -maxdepth 4 -type f -name TWK3 -perm -u+x | head -n 1)
if [ -n "$prog" ]; then
    # The build folder holds the scrambled sample configuration folder "configs/",
    # which the program finds under its current folder.
    cd "$build"
    exec "$prog"
fi
echo "The acquisition program is not built yet. Runnable now:"
find "$build" -maxdepth 4 -type f -perm -u+x \( -name ccftool -o -name benchmarks \) -printf '  %p\n'
echo "  ctest --test-dir $build   (every test)"
