#!/usr/bin/env bash
# The main job: the viewer on the bundled demo catalogue, online through the local catalogue
# server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found. Run this from a desktop session, or under a virtual display:" >&2
    echo "    xvfb-run -a scripts/run-demo.sh" >&2
    exit 1
fi
if [ ! -x build/bin/kestrix-page ] || [ ! -x build/bin/kestrix-server ]; then
    echo "The online viewer is not built yet (build/bin/kestrix-page, kestrix-server)." >&2
    exit 1
fi
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
port=${KX_PORT:-8642}
build/bin/kestrix-server --catalogue demo/catalogue --listen "127.0.0.1:$port" &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.1
done
build/bin/kestrix-page "http://127.0.0.1:$port/"
