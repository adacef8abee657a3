#!/bin/sh
# Answer times of kestrix-server on a big catalogue, measured with curl on 127.0.0.1.
# usage: server/bench/measure.sh BUILD_DIR [CATALOGUE_DIR]
# Without CATALOGUE_DIR it writes one with kestrix-sample (20 000 drawings, 200 000 articles).
set -eu
. "$(dirname "$0")/start-server.sh"
build=${1:?build folder}
cat=${2:-}
tmp=$(mktemp -d)
pid=
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
[ -n "$cat" ] || { cat=$tmp/big; big_catalogue "$build" "$cat"; }
start_server "$build" "$cat" "$tmp/out"

req() { # COMMAND PARAMS [LANGUAGE]
    printf '<?xml version="1.0"?><RICHIESTA><COMANDO>%s</COMANDO><PARAMETRI><LINGUA>%s</LINGUA>%s</PARAMETRI></RICHIESTA>' "$1" "${3:-1}" "$2"
}
# Codes and a drawing key from the lists themselves.
codes=$(grep -o '<COD>[^<]*' "$cat/lists/1/articoli-0.xml" | sed 's/<COD>//' | awk 'NR % 1999 == 7' | head -100 | tr '\n' ';')
key=$(grep -o '<CODICE>[^<]*' "$cat/lists/1/menu.xml" | sed 's/<CODICE>//' | sed -n '15000p')

time_of() { # LABEL BODY [REPEATS]: mean time of REPEATS answers on one kept-alive connection
    n=${3:-1}
    printf '%s' "$2" >"$tmp/body"
    set --
    for i in $(seq "$n"); do
        [ "$i" -gt 1 ] && set -- "$@" --next
        set -- "$@" -s -o /dev/null -w '%{time_total}\n' --data-binary "@$tmp/body" "$url/gestione.aspx"
    done
    curl "$@" | awk -v label="$label" '{ s += $1 } END { printf "%-44s %8.1f ms\n", label, s * 1000 / NR }'
}
# Language 1 and the default price list are read in the background at start; the first answers
# from price list 1 and language 2 include reading their lists.
label="ELENCOARTICOLI 100 codes, list 1, first"; time_of "$label" "$(req ELENCOARTICOLI "<LISTINO>1</LISTINO><ARTICOLI>$codes</ARTICOLI>")"
warm() { curl -s -o /dev/null --data-binary "$1" "$url/gestione.aspx"; }
warm "$(req ELENCOARTICOLI "<LISTINO>0</LISTINO><ARTICOLI>$codes</ARTICOLI>")"
label="ELENCOARTICOLI 100 codes, then (mean of 20)"; time_of "$label" "$(req ELENCOARTICOLI "<LISTINO>0</LISTINO><ARTICOLI>$codes</ARTICOLI>")" 20
label="DATIIMMAGINE, language 2, first"; time_of "$label" "$(req DATIIMMAGINE "<CODICE>$key</CODICE>" 2)"
label="DATIIMMAGINE, then (mean of 20)"; time_of "$label" "$(req DATIIMMAGINE "<CODICE>$key</CODICE>")" 20
label="ELENCOIMMAGINI (whole menu)"; time_of "$label" "$(req ELENCOIMMAGINI "")" 3
label="ARTICOLI (whole price list)"; time_of "$label" "$(req ARTICOLI "<LISTINO>0</LISTINO>")" 3
label="IMMAGINI (whole drawing list)"; time_of "$label" "$(req IMMAGINI "")" 3
printf '%-44s %8s MB\n' "server resident memory" "$(($(awk '/VmRSS/ {print $2}' /proc/$pid/status) / 1024))"
