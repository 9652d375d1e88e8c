#!/bin/sh
# Runs one test program in a fresh runtime folder of its own: HOME, the XDG folders and
# TMPDIR point inside it, so no test sees another's settings, databases or files.
dir="$1"; shift
rm -rf "$dir"
mkdir -p "$dir/home" "$dir/tmp" "$dir/config" "$dir/data" "$dir/cache"
chmod 700 "$dir/tmp"
cd "$dir" || exit 1
export HOME="$dir/home" TMPDIR="$dir/tmp" XDG_CONFIG_HOME="$dir/config" \
       XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" XDG_RUNTIME_DIR="$dir/tmp" \
       QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 LANG=C.UTF-8
exec "$@"
