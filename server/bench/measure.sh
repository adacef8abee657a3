#!/bin/sh
# Answer times of kestrix-server on a big catalogue, measured with curl on 127.0.0.1.
# usage: server/bench/measure.sh BUILD_DIR [CATALOGUE_DIR]
# Without CATALOGUE_DIR it writes one with kestrix-sample (20 000 drawings, 200 000 articles).
set -eu
build=${1:?build folder}
cat=${2:-}
tmp=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
if [ -z "$cat" ]; then
    cat=$tmp/big
    "$build/bin/kestrix-sample" --out "$cat" --drawings 20000 --articles 200000 --no-pictures \
        --quiet 2>/dev/null
fi
"$build/bin/kestrix-server" --catalogue "$cat" --listen 127.0.0.1:0 >"$tmp/out" &
pid=$!
i=0
while ! grep -q listening "$tmp/out" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 100 ] || exit 1; sleep 0.1
done
url=$(sed -n 's/^listening on //p' "$tmp/out")

req() { # COMMAND PARAMS
    printf '<?xml version="1.0"?><RICHIESTA><COMANDO>%s</COMANDO><PARAMETRI><LINGUA>1</LINGUA>%s</PARAMETRI></RICHIESTA>' "$1" "$2"
}
# Codes and a drawing key from the lists themselves.
codes=$(grep -o '<COD>[^<]*' "$cat/lists/1/articoli-0.xml" | sed 's/<COD>//' | awk 'NR % 1999 == 7' | head -100 | tr '\n' ';')
key=$(grep -o '<CODICE>[^<]*' "$cat/lists/1/menu.xml" | sed 's/<CODICE>//' | sed -n '15000p')

time_of() { # LABEL BODY [REPEATS]
    n=${3:-1}
    for _ in $(seq "$n"); do echo "$2"; done >"$tmp/bodies"
    total=0
    while IFS= read -r body; do
        t=$(curl -s -o /dev/null -w '%{time_total}' -X POST --data-binary "$body" "$url/gestione.aspx")
        total=$(echo "$total + $t" | bc -l)
    done <"$tmp/bodies"
    printf '%-44s %8.1f ms\n' "$1" "$(echo "$total * 1000 / $n" | bc -l)"
}
time_of "ELENCOARTICOLI 100 codes, first (loads list)" "$(req ELENCOARTICOLI "<LISTINO>0</LISTINO><ARTICOLI>$codes</ARTICOLI>")"
time_of "ELENCOARTICOLI 100 codes, then (mean of 20)" "$(req ELENCOARTICOLI "<LISTINO>0</LISTINO><ARTICOLI>$codes</ARTICOLI>")" 20
time_of "DATIIMMAGINE, first (loads list)" "$(req DATIIMMAGINE "<CODICE>$key</CODICE>")"
time_of "DATIIMMAGINE, then (mean of 20)" "$(req DATIIMMAGINE "<CODICE>$key</CODICE>")" 20
time_of "ELENCOIMMAGINI (whole menu)" "$(req ELENCOIMMAGINI "")" 3
time_of "ARTICOLI (whole price list)" "$(req ARTICOLI "<LISTINO>0</LISTINO>")" 3
time_of "IMMAGINI (whole drawing list)" "$(req IMMAGINI "")" 3
printf '%-44s %8s MB\n' "server resident memory" "$(($(awk '/VmRSS/ {print $2}' /proc/$pid/status) / 1024))"
