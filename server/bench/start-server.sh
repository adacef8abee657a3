# Sourced by the benchmark scripts (sh).

# Writes the big catalogue of the measurements into folder $2 with kestrix-sample of build
# folder $1: 20 000 drawings, 200 000 articles, no pictures.
big_catalogue() {
    "$1/bin/kestrix-sample" --out "$2" --drawings 20000 --articles 200000 --no-pictures \
        --quiet 2>/dev/null
}

# Starts kestrix-server of build folder $1 on catalogue $2
# at a free port of 127.0.0.1, its output in file $3; sets $pid and $url once it listens.
start_server() {
    "$1/bin/kestrix-server" --catalogue "$2" --listen 127.0.0.1:0 >"$3" &
    pid=$!
    _tries=0
    while ! grep -q listening "$3" 2>/dev/null; do
        _tries=$((_tries + 1)); [ $_tries -lt 100 ] || { echo "the server did not start" >&2; exit 1; }
        sleep 0.1
    done
    url=$(sed -n 's/^listening on //p' "$3")
}
