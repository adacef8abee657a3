#!/usr/bin/env bash
# Builds the test programs that need no window (util, data, link, core, tasks, the offline
# program's rules, the server, the demo generator: label "headless") and the few window programs
# marked for it (label "gui-sanitize") with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of their own (CMakePresets.json, preset "asan"), and runs them. Only those
# programs and what they need are built (target kx_tests_sanitize), so a cold run stays short
# enough for CI; the browser engine's programs are left to the ordinary suite.
#
#   scripts/sanitize.sh                        # build-asan/, every test of those programs
#   scripts/sanitize.sh -R '^test_server'      # extra arguments go to ctest
#   SANITIZE_BUILD_DIR=/tmp/asan scripts/sanitize.sh
#
# A sanitizer report fails the test it comes from, and so the script.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${SANITIZE_BUILD_DIR:-$root/build-asan}
# Let compiler caches hit across clones of the tree, as scripts/build.sh does.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1)}

if [ ! -f "$build/build.ninja" ]; then
    cmake --preset asan -B "$build" >/dev/null
fi
cmake --build "$build" --target kx_tests_sanitize -j "${SANITIZE_JOBS:-$(nproc)}"

# Leaks are not reported: Qt keeps caches and singletons alive until exit. halt_on_error makes
# an undefined-behaviour report fail its test instead of scrolling past; the programs started by
# the tests inherit these settings, so a report inside one ends it and fails the test too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
# The case that runs the server out of descriptors stays with the ordinary suite: once, beside
# another test under the sanitizers, its server stopped answering altogether (not seen again in
# eight runs, alone or in pairs) and the cause is not known yet.
ctest -L '^(headless|gui-sanitize)$' -E 'OutOfDescriptors' --output-on-failure \
    -j "${SANITIZE_JOBS:-2}" --timeout 600 "$@"
