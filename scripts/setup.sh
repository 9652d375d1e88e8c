#!/usr/bin/env bash
# Installs everything the project needs from Debian packages. Idempotent and quiet:
# packages already present are not fetched again.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5sql5-psql libqt5sql5-odbc
  libqt5webkit5-dev libqt5svg5-dev qttools5-dev qttools5-dev-tools libqt5opengl5-dev
  libxlsxwriter-dev libquazip1-qt5-dev zlib1g-dev libsqlite3-dev
  unixodbc unixodbc-dev odbc-postgresql libpq-dev libpg-query-dev libprotobuf-c-dev poppler-utils
  postgresql postgresql-client
  xvfb xauth fonts-dejavu-core fonts-liberation2 openssl locales qttranslations5-l10n adwaita-icon-theme
  libbenchmark-dev
  python3 python3-openpyxl python3-dbf python3-dbfread
  libreoffice-calc-nogui
)

missing=()
# npm for the dashboards' chart library (below); a node installed otherwise is kept.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${#missing[@]} package(s): ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The dashboards' chart library, pinned by its lock file; fetched again only when the lock changed.
charts_dir="$(cd "$(dirname "$0")/.." && pwd)/plugins/dashboards/web"
if ! cmp -s "$charts_dir/package-lock.json" "$charts_dir/node_modules/.setup-lock" 2>/dev/null; then
  echo "setup: installing the chart library (npm ci)"
  (cd "$charts_dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$charts_dir/package-lock.json" "$charts_dir/node_modules/.setup-lock"
fi

# A UTF-8 locale for the tests and the systemd unit.
if ! locale -a 2>/dev/null | grep -qi '^c\.utf-\?8$'; then
  echo "setup: C.UTF-8 locale missing" >&2
fi
echo "setup: all packages present"
