#!/usr/bin/env bash
# Makes a PostgreSQL database ready for the system: the database and its tables, the demo data
# or a first administrator, a server role for each user whose password is given, the rights that
# keep the administrator's part to the administrators, the runner's ODBC data source and the SD
# RID register. Running it again changes only what is missing; on a shared server it changes
# only what it made, and refuses, with nothing changed, what another made.
# Usage: scripts/pgsetup.sh --host H --port P --admin ROLE --database NAME
#          [--demo | --first-admin LOGIN --first-admin-password-file FILE]
#          [--passwords FILE] [--admin-password-file FILE] [--odbc-ini FILE]
#          [--take-over-role LOGIN]... [--login-server-user LOGIN]
# With --demo and no --passwords the demo users get the passwords of metabase/demo/README.md.
# Like scripts/run.sh it sets up the machine and builds first; VN_SKIP_BUILD=1 uses the build
# as it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VN_BUILD_DIR:-$root/build}
export LC_ALL=${LC_ALL:-C.UTF-8}

if [ "${VN_SKIP_BUILD:-0}" != "1" ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target pgsetup vn_data >/dev/null
fi
program="$build/bin/pgsetup"
if [ ! -x "$program" ]; then
  echo "pgsetup: $program is not built" >&2
  exit 1
fi

demo=0
passwords=0
for arg in "$@"; do
  case "$arg" in
    --demo) demo=1 ;;
    --passwords|--passwords=*) passwords=1 ;;
  esac
done

if [ "$demo" = 1 ] && [ "$passwords" = 0 ]; then
  # The demo accounts' table: "| login | password | ..." rows under "## Accounts".
  list=$(mktemp)
  trap 'rm -f "$list"' EXIT
  chmod 600 "$list"
  awk -F'|' '
    /^## / { inside = ($0 ~ /^## Accounts/) ; next }
    inside && /^\|/ {
      login = $2; password = $3
      gsub(/^[ \t]+|[ \t]+$/, "", login); gsub(/^[ \t]+|[ \t]+$/, "", password)
      if (login == "Login" || login ~ /^-+$/ || login == "" || password == "") next
      print login " " password
    }' "$root/metabase/demo/README.md" >"$list"
  "$program" "$@" --passwords "$list"
else
  exec "$program" "$@"
fi
