#!/bin/bash
# kestrix-server under load, beside nginx serving the same files from the same folder, with wrk
# on 127.0.0.1 (apt-get install wrk nginx-light; neither is needed by the tests' own run).
# usage: server/bench/http.sh BUILD_DIR [SECONDS]
# PICTURES=small makes small pictures (a few KB: the cost of a request rather than of its bytes).
# Writes two catalogues with kestrix-sample: 400 drawings with pictures (files and commands) and
# 20 000 drawings / 200 000 articles without pictures (memory).
set -eu
build=$(cd "${1:?build folder}" && pwd)
secs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
chmod 755 "$tmp"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

start_server() { # OUT CATALOGUE [ARGS...]: starts kestrix-server, sets $url and $spid
    local out=$1 cat=$2
    shift 2
    "$build/bin/kestrix-server" --catalogue "$cat" --listen 127.0.0.1:0 "$@" >"$out" &
    spid=$!
    pids+=("$spid")
    local i=0
    while ! grep -q listening "$out" 2>/dev/null; do
        i=$((i + 1)); [ $i -lt 200 ] || { echo "server did not start" >&2; exit 1; }; sleep 0.1
    done
    url=$(sed -n 's/^listening on //p' "$out")
}
rss() { awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$1/status"; }
hwm() { awk '/VmHWM/ {print int($2 / 1024)}' "/proc/$1/status"; }
# "Requests/sec" and the latency percentiles of a wrk run with --latency.
wrk_line() { # LABEL WRK-ARGS...
    local label=$1
    shift
    wrk --latency "$@" >"$tmp/wrk.out" 2>&1 || true
    awk -v label="$label" '
        /Requests\/sec/ { rps = $2 }
        /^ +50%/ { p50 = $2 } /^ +99%/ { p99 = $2 }
        /Socket errors/ { err = $0 } /Non-2xx/ { non2xx = $NF }
        END { printf "%-46s %10s req/s  p50 %8s  p99 %8s  %s %s\n", label, rps, p50, p99,
              (non2xx ? "non-2xx " non2xx : ""), err }' "$tmp/wrk.out"
}
rate() { awk '/Requests\/sec/ { print $2 }' "$tmp/wrk.out"; }

# --- catalogues -------------------------------------------------------------------------------
pics=$tmp/pics
"$build/bin/kestrix-sample" --out "$pics" --drawings 400 --articles 4000 \
    --picture-size "${PICTURES:-normal}" --quiet 2>/dev/null
big=$tmp/big
"$build/bin/kestrix-sample" --out "$big" --drawings 20000 --articles 200000 --no-pictures \
    --quiet 2>/dev/null
ls "$pics/dati" | grep -i '\.\(jpg\|png\)$' | head -400 >"$tmp/names"
echo "pictures: $(wc -l <"$tmp/names") files, $(du -sk "$pics/dati" | cut -f1) KB in dati/"

# wrk scripts: every picture in turn; a drawing's command in turn.
{
    echo 'local paths = {}'
    while read -r n; do echo "paths[#paths + 1] = \"/dati/$n\""; done <"$tmp/names"
    echo 'local i = 0'
    echo 'request = function() i = i % #paths + 1; return wrk.format("GET", paths[i]) end'
} >"$tmp/pictures.lua"
key=$(grep -o '<CODICE>[^<]*' "$pics/lists/1/menu.xml" | sed 's/<CODICE>//' | sed -n '100p')
cat >"$tmp/command.lua" <<EOF
wrk.method = "POST"
wrk.headers["Content-Type"] = "text/xml"
wrk.body = '<?xml version="1.0"?><RICHIESTA><COMANDO>DATIIMMAGINE</COMANDO><PARAMETRI><LINGUA>1</LINGUA><CODICE>$key</CODICE></PARAMETRI></RICHIESTA>'
EOF
cat >"$tmp/post1m.lua" <<'EOF'
wrk.method = "POST"
wrk.headers["Content-Type"] = "text/xml"
-- A drawing's command padded to just under 1 MB: the body is read and parsed, the answer small.
wrk.body = "<RICHIESTA><COMANDO>DATIIMMAGINE</COMANDO><PARAMETRI><LINGUA>1</LINGUA>" ..
    "<CODICE>NONE</CODICE><X>" .. string.rep("x", 1048576 - 140) .. "</X></PARAMETRI></RICHIESTA>"
EOF

# --- nginx on the same dati/ folder ---------------------------------------------------------------
nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$tmp/nginx/temp"
chmod 777 "$tmp/nginx/temp"
cat >"$tmp/nginx/nginx.conf" <<EOF
worker_processes auto;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log warn;
daemon off;
events { worker_connections 4096; }
http {
    access_log off;
    client_body_temp_path $tmp/nginx/temp/body;
    proxy_temp_path $tmp/nginx/temp/proxy;
    fastcgi_temp_path $tmp/nginx/temp/fastcgi;
    uwsgi_temp_path $tmp/nginx/temp/uwsgi;
    scgi_temp_path $tmp/nginx/temp/scgi;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:$nport;
        location /dati/ { alias $pics/dati/; }
    }
}
EOF
nginx -p "$tmp/nginx/" -c "$tmp/nginx/nginx.conf" &
pids+=($!)
sleep 1
nurl=http://127.0.0.1:$nport

# --- pictures and commands ----------------------------------------------------------------------
start_server "$tmp/srv.out" "$pics"
kurl=$url
curl -s -o /dev/null --data-binary @/dev/null "$kurl/gestione.aspx"
echo
echo "== $secs s per run, wrk -t2, 127.0.0.1, $(nproc) processors shared with wrk"
for c in 50 200; do
    wrk_line "nginx pictures, $c connections" -t2 -c$c -d${secs}s -s "$tmp/pictures.lua" "$nurl"
    n=$(rate)
    wrk_line "kestrix-server pictures, $c connections" -t2 -c$c -d${secs}s -s "$tmp/pictures.lua" "$kurl"
    k=$(rate)
    awk -v k="$k" -v n="$n" 'BEGIN { printf "%-46s %10.2f\n", "  ratio kestrix-server / nginx", k / n }'
    wrk_line "kestrix-server DATIIMMAGINE, $c connections" -t2 -c$c -d${secs}s -s "$tmp/command.lua" "$kurl/gestione.aspx"
done

# --- a normal client beside 300 idle connections ----------------------------------------------
echo
python3 "$here/hold.py" "$kurl" 300 $((secs + 5)) &
hold=$!
pids+=("$hold")
sleep 2
wrk_line "1 client, 300 idle connections held open" -t1 -c1 -d${secs}s "$kurl/dati/$(head -1 "$tmp/names")"
wait "$hold" 2>/dev/null || true
wrk_line "1 client, nothing else" -t1 -c1 -d${secs}s "$kurl/dati/$(head -1 "$tmp/names")"

# --- memory ---------------------------------------------------------------------------------------
echo
start_server "$tmp/big.out" "$big"
burl=$url
sleep 1
req() { printf '<?xml version="1.0"?><RICHIESTA><COMANDO>%s</COMANDO><PARAMETRI><LINGUA>1</LINGUA>%s</PARAMETRI></RICHIESTA>' "$1" "$2"; }
for c in "ELENCOIMMAGINI|" "IMMAGINI|" "ARTICOLI|<LISTINO>0</LISTINO>" "ASSIEMI|<LISTINO>0</LISTINO>"; do
    curl -s -o /dev/null --data-binary "$(req "${c%%|*}" "${c#*|}")" "$burl/gestione.aspx"
done
curl -s -o /dev/null "$burl/ricerca.aspx?img=*&lng=1&lst=0&cod=1"
echo "server memory, 20 000 drawings / 200 000 articles, every list loaded: $(rss "$spid") MB resident"
wrk_line "1 MB POSTs, 50 connections" -t2 -c50 -d${secs}s --timeout 10s -s "$tmp/post1m.lua" "$burl/gestione.aspx"
echo "  during the burst: peak $(hwm "$spid") MB, after it $(rss "$spid") MB resident"
