# Sourced by the test command: starts a throw-away PostgreSQL cluster on a free loopback port,
# with its data and socket in a fresh temporary folder, and exports its connection as
# VN_TEST_PG_*. The administrator role is trusted; every other role logs in with its password
# (scram-sha-256). vn_pg_stop removes the cluster.

VN_PG_DEMO_USER=${VN_PG_DEMO_USER:-demo}
VN_PG_DEMO_PASSWORD=${VN_PG_DEMO_PASSWORD:-demo}

vn_pg_bindir() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then echo "$d"; return 0; fi
  done
  return 1
}

vn_pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

vn_pg_start() {
  local bindir port
  bindir=$(vn_pg_bindir) || { echo "test: PostgreSQL is not installed; its tests will not run against it" >&2; return 1; }
  VN_PG_DIR=$(mktemp -d /tmp/vn-pg.XXXXXX)
  mkdir -p "$VN_PG_DIR/sock"
  if [ "$(id -u)" -eq 0 ]; then chown -R postgres:postgres "$VN_PG_DIR"; fi
  chmod 700 "$VN_PG_DIR"
  port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
  # A throw-away cluster: initdb need not wait for its files to reach the disk (as the server runs
  # with fsync off).
  vn_pg_as_owner "$bindir/initdb" -D "$VN_PG_DIR/data" -U postgres -E UTF8 --locale=C.UTF-8 \
      --auth-local=trust --auth-host=scram-sha-256 --no-sync >"$VN_PG_DIR/initdb.log" 2>&1 \
    || { cat "$VN_PG_DIR/initdb.log" >&2; return 1; }
  vn_pg_as_owner sh -c "cat > '$VN_PG_DIR/data/pg_hba.conf'" <<HBA
local all postgres trust
host  all postgres 127.0.0.1/32 trust
local all all scram-sha-256
host  all all 127.0.0.1/32 scram-sha-256
HBA
  vn_pg_as_owner "$bindir/pg_ctl" -D "$VN_PG_DIR/data" -l "$VN_PG_DIR/server.log" -w -t 60 \
      -o "-p $port -k $VN_PG_DIR/sock -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
      start >/dev/null || { cat "$VN_PG_DIR/server.log" >&2; return 1; }
  vn_pg_as_owner psql -q -h 127.0.0.1 -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 \
      -c "SET password_encryption = 'scram-sha-256'" \
      -c "CREATE ROLE \"$VN_PG_DEMO_USER\" LOGIN CREATEDB PASSWORD '$VN_PG_DEMO_PASSWORD'" >/dev/null \
    || return 1
  export VN_TEST_PG_HOST=127.0.0.1 VN_TEST_PG_PORT=$port VN_TEST_PG_ADMIN=postgres \
         VN_TEST_PG_DEMO_USER=$VN_PG_DEMO_USER VN_TEST_PG_DEMO_PASSWORD=$VN_PG_DEMO_PASSWORD
  VN_PG_BINDIR=$bindir
  echo "test: PostgreSQL cluster on 127.0.0.1:$port"
}

vn_pg_stop() {
  if [ -n "${VN_PG_DIR:-}" ] && [ -d "$VN_PG_DIR" ]; then
    if [ -n "${VN_PG_BINDIR:-}" ]; then
      vn_pg_as_owner "$VN_PG_BINDIR/pg_ctl" -D "$VN_PG_DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$VN_PG_DIR"
  fi
  VN_PG_DIR=
}
