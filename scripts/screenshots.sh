#!/usr/bin/env bash
# Remakes the guide's screenshots (docs/img/*.png) from the sample world: the tool runs under a
# virtual X server (Xvfb), is driven with xdotool as a user would drive it, and each picture is
# taken of the whole screen with ImageMagick's import. Run it whenever the window changes.
#   scripts/screenshots.sh [output-folder]      (default docs/img)
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"
cd "$(dirname "$0")/.."
out="${1:-docs/img}"
mkdir -p "$out"

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
scripts/build.sh debug >/dev/null

build="$PWD/build/debug"
bin="$build/bin"
work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A world of its own, and a user of its own: no kept layout, no history of sent documents.
world="$work/world"
"$build/tools/make-sample-world" --program-folder "$bin" "$world" >/dev/null
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

"$build/server/replication-server" --port 0 "$world/peer.conf" >"$work/peer.out" 2>"$work/peer.log" &
pids+=($!)
port=$(peer_port "$work/peer.out")
[ -n "$port" ] || { echo "The replication server did not start" >&2; cat "$work/peer.log" >&2; exit 1; }
"$build/tools/make-sample-world" --port "$port" "$world" >/dev/null
# shellcheck source=/dev/null
. "$world/environment"

start_xvfb
unset QT_QPA_PLATFORM WAYLAND_DISPLAY LC_ALL
# Dates and numbers as a Mexican branch reads them.
export LANG=es_MX.UTF-8 LANGUAGE=es

"$bin/zelma" >"$work/zelma.log" 2>&1 &
pids+=($!)
window="$(wait_window 'Zelma para Trelvo' 60)"
[ -n "$window" ] || { echo "The window did not open:" >&2; cat "$work/zelma.log" >&2; exit 1; }

shot() {
    sleep "${2:-1}"
    import -window root "$out/$1.png"
    echo "$out/$1.png"
}
# Clicks at a point of the window's client area.
click() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove "$((X + $1))" "$((Y + $2))" click "${3:-1}"
}
# The window's controls, as laid out on the Inventarios page (the panel starts below the
# page's tab).
panel_y=28
wait_box() { # a message box or dialog over the window
    for _ in $(seq 100); do
        [ "$(xdotool getactivewindow 2>/dev/null)" != "$window" ] && return 0
        sleep 0.2
    done
    echo "no box appeared" >&2
    return 1
}

xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
shot ventana 2

click 107 $((panel_y + 75)) # Buscar
wait_box
shot resumen
xdotool key Return
sleep 1

click 285 $((panel_y + 18)) # Diferencias de importes
click 436 $((panel_y + 16)) # decimales: up to 3
xdotool key Up
shot diferencias

click 300 300 # a row of the grid
click 300 300 3 # its popup menu
shot menu
xdotool key Escape
sleep 0.5

xdotool key ctrl+f
wait_box
xdotool type --delay 50 'Salida'
shot buscar 0.5
xdotool key Return
shot encontrado

click 655 $((panel_y + 21)) # Replicar los documentos
wait_box
shot confirmar
xdotool key shift+Tab space # "Sí" (No is preselected)
wait_box
shot enviado
xdotool key Return
shot enviados

click 107 $((panel_y + 75)) # Buscar again: what went shows as sent before
wait_box
xdotool key Return
shot enviados-antes

# The connection check, from "Ayuda" at the right of the status bar, with the replication
# server gone: the TCP connection is the link that fails.
kill "${pids[0]}" && wait "${pids[0]}" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$window")"
click $((WIDTH - 20)) $((HEIGHT - 8)) # Ayuda
sleep 0.5
xdotool mousemove_relative 10 20 click 1 # its first entry: Comprobar la conexión...
wait_box
shot comprobar 3
xdotool key Escape
sleep 0.5

# F1: the guide in a window of the program, once the window has the keyboard again.
click 700 550 # the grid's empty part
xdotool key F1
shot guia-ventana 2
