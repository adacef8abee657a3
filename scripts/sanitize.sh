#!/usr/bin/env bash
# Builds the catalogue server and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in a build folder of their own, and runs those tests. Only the server, its two test programs
# and what they need are built, so a cold run stays short enough for CI.
#
#   scripts/sanitize-server.sh                 # build-asan/, test_server and test_server_http
#   SANITIZE_BUILD_DIR=/tmp/asan scripts/sanitize-server.sh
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
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_SANITIZE=ON \
        -DKX_BUILD_TESTS=ON -DKX_BUILD_BENCH=OFF -DKX_BUILD_FUZZ=OFF >/dev/null
fi
cmake --build "$build" --target kestrix-server test_server test_server_http \
    -j "${SANITIZE_JOBS:-$(nproc)}"

# Leaks are not reported: Qt keeps caches and singletons alive until exit. halt_on_error makes
# an undefined-behaviour report fail its test instead of scrolling past; the server started by
# the tests inherits these settings, so a report inside it ends it and fails the test too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest -R '^test_server(_http)?$' --output-on-failure --timeout 600
