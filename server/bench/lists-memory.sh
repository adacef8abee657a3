#!/bin/sh
# Resident memory of kestrix-server once every language-1 list is loaded, against their size on
# disk. usage: server/bench/lists-memory.sh BUILD_DIR [CATALOGUE_DIR]
# Without CATALOGUE_DIR it writes one with kestrix-sample (20 000 drawings, 200 000 articles).
set -eu
. "$(dirname "$0")/start-server.sh"
tmp=$(mktemp -d); pid=
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
cat=${2:-}
if [ -z "$cat" ]; then
    cat=$tmp/big
    "$1/bin/kestrix-sample" --out "$cat" --drawings 20000 --articles 200000 --no-pictures \
        --quiet 2>/dev/null
fi
start_server "$1" "$cat" "$tmp/out"
req() { printf '<?xml version="1.0"?><RICHIESTA><COMANDO>%s</COMANDO><PARAMETRI><LINGUA>1</LINGUA>%s</PARAMETRI></RICHIESTA>' "$1" "$2"; }
for body in "$(req ELENCOIMMAGINI '')" "$(req IMMAGINI '')" "$(req ARTICOLI '<LISTINO>0</LISTINO>')" "$(req ARTICOLI '<LISTINO>1</LISTINO>')" "$(req ASSIEMI '<LISTINO>0</LISTINO>')" "$(req ASSIEMI '<LISTINO>1</LISTINO>')" "$(req DATIIMMAGINE '<CODICE>X</CODICE>')"; do
  curl -s -o /dev/null --data-binary "$body" "$url/gestione.aspx"
done
mb() { echo $(($(awk "/$1/ {print \$2}" /proc/$pid/status) / 1024)); }
echo "lists on disk $(du -sm "$cat/lists/1" | cut -f1) MB"
echo "server resident, every list loaded: $(mb VmRSS) MB (peak $(mb VmHWM) MB)"
# A search keeps the assemblies' fields for the next one.
curl -s -o /dev/null "$url/ricerca.aspx?lng=1&lst=0&cod=A"
echo "server resident after a search: $(mb VmRSS) MB (peak $(mb VmHWM) MB)"
