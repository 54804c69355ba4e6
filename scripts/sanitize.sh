#!/usr/bin/env bash
# Builds the test suites under the sanitizers and runs them, each kind in its own
# build folder: every test under address+undefined (build-asan/), the folders
# whose code runs on worker threads under thread (build-tsan/). Any report makes
# its test fail, and so this script.
#   bash scripts/sanitize.sh            both
#   bash scripts/sanitize.sh address    or: thread
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Folders with worker threads (the folders they link against are built and
# tested with them). A folder without a CMakeLists.txt yet is skipped by the build.
threaded="common/pipeline;acquisition/device;common/writers;common/analysis;acquisition/recording;acquisition/display;acquisition/analyses;acquisition/shell;analysis/files;analysis/views;analysis/offline;analysis/shell"

# -O1 keeps the instrumented suites quick to build and to run; -g1 keeps file and
# line in their stacks without the bulk of full debug information.
# Shared libraries keep the instrumented test executables small.
common=(-DCORVIDA_BUILD_BENCH=OFF -DCORVIDA_SHARED_LIBS=ON -DCORVIDA_TEST_TIMEOUT=900 "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1")

suite() {
    local dir=$1 sanitizers=$2 folders=$3 status=0
    BUILD_DIR="$root/$dir" BUILD_TYPE=Debug bash "$root/scripts/build.sh" \
        "${common[@]}" "-DSANITIZE=$sanitizers" "-DCORVIDA_DIRS=$folders" || status=1
    if [ $status -eq 0 ]; then
        ctest --test-dir "$root/$dir" --output-on-failure --parallel "$(nproc)" --timeout 900 || status=1
    fi
    # On a runner with little disk each folder goes once its suite has reported.
    if [ -n "${CORVIDA_PRUNE_BUILDS:-}" ]; then rm -rf "$root/$dir"; fi
    return $status
}

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)
failed=()
for kind in "${kinds[@]}"; do
    case $kind in
        address) suite build-asan address,undefined "" || failed+=("$kind") ;;
        thread) suite build-tsan thread "$threaded" || failed+=("$kind") ;;
        *) echo "unknown sanitizer kind: $kind (address or thread)" >&2; exit 2 ;;
    esac
done
# Every suite runs; any that failed fails the script.
if [ ${#failed[@]} -gt 0 ]; then
    echo "Sanitizer suites with failures: ${failed[*]}" >&2
    exit 1
fi
