#!/usr/bin/env bash
# Sets up the machine, builds the system and starts the client on the embedded demo database.
# With no display it starts the client under Xvfb (set VN_XVFB=0 to refuse that).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VN_BUILD_DIR:-$root/build}
export LC_ALL=${LC_ALL:-C.UTF-8}

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

client="$build/bin/vesperaclient"
if [ ! -x "$client" ]; then
  echo "run: the client program is not built yet in this version; the build and its tests are ready" >&2
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${VN_XVFB:-1}" != "0" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$client" "$@"
fi
exec "$client" "$@"
