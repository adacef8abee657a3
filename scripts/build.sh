#!/usr/bin/env bash
# Configures (CMakePresets.json, preset "dev") and builds the project into build/ (programs land
# in build/bin/). Extra arguments go to the configure step; BUILD_DIR and BUILD_TYPE override the
# preset's folder and build type.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# Let compiler caches hit across clones of the tree (CI builds a fresh clone every time).
export CCACHE_BASEDIR=$(pwd) CCACHE_NOHASHDIR=1
# Compiled-in resources carry their files' modification times, which are new in every clone: pin
# them to the commit's time so that clones of one commit compile the same resource code.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1)}
cmake --preset dev -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$BUILD_DIR" -j "$(nproc)"
