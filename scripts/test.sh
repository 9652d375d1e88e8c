#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: SQLite always, and the
# database-facing tests again against a throw-away PostgreSQL cluster started here.
# Usage: scripts/test.sh [extra ctest arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VN_BUILD_DIR:-$root/build}
export LC_ALL=C.UTF-8 LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen

t0=$(date +%s)
bash "$root/scripts/setup.sh"
t1=$(date +%s)
# A new build folder gets no debug information unless VN_DEBUG_LEVEL asks for some: the tests'
# output needs none, and it is a fifth of the libraries' compile time. A folder configured
# before keeps the level it has, so that a test run does not rebuild a developer's tree.
debug=()
if [ -n "${VN_DEBUG_LEVEL:-}" ]; then
  debug=(-DVN_DEBUG_LEVEL="$VN_DEBUG_LEVEL")
elif [ ! -f "$build/CMakeCache.txt" ]; then
  debug=(-DVN_DEBUG_LEVEL=0)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${debug[@]}" >/dev/null
tc=$(date +%s)
cmake --build "$build" -- -k 0
t2=$(date +%s)
echo "test: set-up $((t1 - t0)) s, configure $((tc - t1)) s, build $((t2 - tc)) s"

# shellcheck source=pgcluster.sh
source "$root/scripts/pgcluster.sh"
trap vn_pg_stop EXIT
if ! vn_pg_start; then
  vn_pg_stop
  if [ -n "${CI:-}" ]; then
    echo "test: the PostgreSQL cluster did not start; under CI its tests fail" >&2
  fi
fi

# Twice as many tests as cores: a good part of the tests wait on timers, sockets and child
# programs, and with one test per core the cores idle through those waits.
status=0
ctest --test-dir "$build" --output-on-failure -j "$(( $(nproc) * 2 ))" "$@" || status=$?
t3=$(date +%s)
echo "test: set-up $((t1 - t0)) s, configure $((tc - t1)) s, build $((t2 - tc)) s, tests $((t3 - t2)) s, total $((t3 - t0)) s"
exit $status
