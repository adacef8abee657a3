#!/usr/bin/env bash
# Builds with the benchmarks (off in the default build) and runs one of them.
#   scripts/bench.sh bench_xmlrecordset --benchmark_filter=BM_LoadFileAndReadEveryField
#   scripts/bench.sh            (builds them and lists what there is)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
scripts/build.sh -DKX_BUILD_BENCH=ON >/dev/null
if [ $# -eq 0 ]; then
    ls "$BUILD_DIR/bin" | grep '^bench_'
    exit 0
fi
name=$1
shift
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} QTWEBENGINE_DISABLE_SANDBOX=1
exec "$BUILD_DIR/bin/$name" "$@"
