#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers) and runs
# each one for a fixed number of inputs from its seed corpus. Short by default, so CI can run it;
# set FUZZ_RUNS for long runs (FUZZ_RUNS=-1 runs until stopped, or use FUZZ_SECONDS).
#
#   scripts/fuzz.sh                 # every target, 20000 inputs each
#   FUZZ_RUNS=10000000 scripts/fuzz.sh zones ini
#   FUZZ_SECONDS=1800 scripts/fuzz.sh answer
#   FUZZ_RUNS=10000000 FUZZ_SECONDS=1800 scripts/fuzz.sh stamp    # whichever comes first
#
# New inputs found go to <build>/fuzz-corpus/<target> (the seeds in fuzz/corpus stay as they
# are); a crash leaves its input in <build>/fuzz-artifacts/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
runs=${FUZZ_RUNS:-20000}
seconds=${FUZZ_SECONDS:-0}
max_len=${FUZZ_MAX_LEN:-}
all=(recordset answer stamp zones ini numbers like escape cmdline server)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

for tool in clang clang++ cmake ninja; do
    command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is needed (apt-get install -y clang cmake ninja-build)" >&2; exit 2; }
done

# CMakePresets.json, preset "fuzz": clang, the fuzz targets only.
if [ ! -f "$build/build.ninja" ]; then
    cmake --preset fuzz -B "$build" >/dev/null
fi
cmake --build "$build" --target $(printf 'fuzz_%s ' "${targets[@]}") -j "${FUZZ_JOBS:-2}"

# fuzz_server routes its requests to the server tests' catalogue in the source tree.
export KX_SOURCE_DIR=$root
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
    work="$build/fuzz-corpus/$t"
    artifacts="$build/fuzz-artifacts/$t/"
    mkdir -p "$work" "$artifacts"
    # Lists and MEMO texts come in megabytes: their readers get inputs of up to 4 MB.
    len=${max_len:-65536}
    case "$t" in recordset|zones) len=${max_len:-4194304} ;; esac
    args=(-max_len="$len" -artifact_prefix="$artifacts" -print_final_stats=1)
    # With both set, the run stops at whichever limit comes first.
    # Without a time limit a run still stops after 10 minutes: the megabyte seeds of recordset and
    # zones take seconds each, so a count of inputs alone could last hours.
    if [ "$seconds" != 0 ]; then args+=(-max_total_time="$seconds"); else args+=(-max_total_time=600); fi
    [ "$seconds" = 0 ] || [ -n "${FUZZ_RUNS:-}" ] && args+=(-runs="$runs")
    echo "== fuzz_$t ${args[*]}"
    if "$build/bin/fuzz_$t" "${args[@]}" "$work" "$root/fuzz/corpus/$t" \
        >"$build/fuzz-$t.log" 2>&1; then
        grep -E '^(Done|stat::number_of_executed_units)' "$build/fuzz-$t.log" || true
    else
        status=1
        echo "fuzz_$t FAILED: see $build/fuzz-$t.log and $artifacts" >&2
        grep -E 'invariant failed|ERROR:|runtime error|SUMMARY' "$build/fuzz-$t.log" | head -5 >&2 || true
    fi
done
exit $status
