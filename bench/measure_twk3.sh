#!/usr/bin/env bash
# The whole acquisition program at its fastest stream: TWK3 started in a fresh
# home inside a virtual 1920x1080 display (the window a first start gives),
# driven through its window by twk3_scripted on the simulated sixteen-channel
# amplifier at 200 kHz, in steps: display only; + raw float recording; + RC
# estimation, histogram, FFT and noise report; the same recording in CSV; in
# ABF. Each step settles, then is measured: CPU over wall time (cores, with the
# simulated amplifier's share apart), the threads that used it, every loss
# counter, the plots' layout passes, and each recording's samples against the
# packets made between its start and stop.
#   bash bench/measure_twk3.sh                      # every step, three runs each
#   bash bench/measure_twk3.sh --measure display --runs 1 --seconds 5
# The figures only mean something on a quiet machine: the load average is
# printed before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release}
cmake --build "$build" --parallel "${JOBS:-3}" --target twk3_scripted tools_sample_configs
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--measure all --runs 3)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
echo "load average before: $(cat /proc/loadavg)"
cd "$build"
HOME=$home XDG_CONFIG_HOME=$home/.config \
    xvfb-run -a -s "-screen 0 1920x1080x24" ./acquisition/shell/twk3_scripted --folder "$home/recordings" "${args[@]}" \
    | sed -n 's/^@@ //p'
echo "load average after: $(cat /proc/loadavg)"
