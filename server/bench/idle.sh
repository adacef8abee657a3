#!/bin/sh
# A new client of kestrix-server (and of nginx, when installed) while N idle connections are held
# open: how long its answer takes.
# usage: server/bench/idle.sh BUILD_DIR [N]
set -eu
. "$(dirname "$0")/start-server.sh"
build=${1:?build folder}
n=${2:-16000}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
pid=
hold=
trap 'kill $pid $hold 2>/dev/null || true; [ -f "$tmp/nginx.pid" ] && kill "$(cat "$tmp/nginx.pid")" 2>/dev/null; rm -rf "$tmp"' EXIT
# Both the server and the client need a descriptor per connection.
ulimit -n "$(ulimit -Hn)"
cat=$tmp/cat
"$build/bin/kestrix-sample" --out "$cat" --drawings 20 --quiet 2>/dev/null
probe() { # NAME URL
    "$here/hold.py" "$2" "$n" 40 2>"$tmp/hold.err" &
    hold=$!
    # Time for the connections to open; how many did is counted below.
    sleep 20
    held=$(ss -Htn state established "( sport = :${2##*:} )" | wc -l)
    t=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' --max-time 10 "$2/dati/null.jpg" || echo "000 10")
    echo "$1 with $held of $n idle connections open: a new client got (status, seconds) $t"
    kill $hold 2>/dev/null || true
    wait $hold 2>/dev/null || true
}
start_server "$build" "$cat" "$tmp/out"
probe kestrix-server "$url"
kill $pid
if command -v nginx >/dev/null; then
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    chmod 755 "$tmp"
    mkdir -p "$tmp/ng/dati"
    cp "$cat"/dati/null.jpg "$tmp/ng/dati/"
    cat >"$tmp/nginx.conf" <<CONF
worker_processes auto;
worker_rlimit_nofile 20000;
pid $tmp/nginx.pid;
error_log $tmp/error.log;
events { worker_connections 19000; }
http { access_log off; server { listen 127.0.0.1:$port; root $tmp/ng; } }
CONF
    nginx -c "$tmp/nginx.conf" -p "$tmp"
    probe nginx "http://127.0.0.1:$port"
fi
