#!/bin/sh
# Memory of kestrix-server while many clients ask for a big whole list and never read it.
# usage: server/bench/slowreaders.sh BUILD_DIR [CLIENTS] [CATALOGUE_DIR]
# Without CATALOGUE_DIR it writes one with kestrix-sample (20 000 drawings, no pictures).
set -eu
. "$(dirname "$0")/start-server.sh"
build=${1:?build folder}
clients=${2:-240}
cat=${3:-}
tmp=$(mktemp -d)
pid=
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
[ -n "$cat" ] || { cat=$tmp/big; big_catalogue "$build" "$cat"; }
ulimit -n 4096
start_server "$build" "$cat" "$tmp/out"
echo "immagini.xml: $(du -m "$cat/lists/1/immagini.xml" | cut -f1) MB"
python3 "$(dirname "$0")/slowreaders.py" "$url" "$pid" "$clients" IMMAGINI 10
