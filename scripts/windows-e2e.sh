#!/usr/bin/env bash
# The Windows programs (build/windows-cross/bin) end to end under Wine, against the Linux build
# (build/debug) on the same sample world:
#  - a fresh Wine prefix in Spanish (Mexico) regional settings; the connection in the registry
#    (reg add ... /reg:32), ProgramData.xml in the prefix's common application-data folder,
#    TrelvoCliente.ini beside the programs, the branch database over TCP on the Firebird server
#    of the tests (127.0.0.1:3050), the replication server peer on loopback;
#  - zelma-cli.exe search --format csv gives the Linux build's report byte for byte;
#  - zelma-cli.exe send --yes queues the same rows in exp_sync_id, records the same requests
#    at the peer and leaves the same lines in the peer's log as the Linux build's send;
#  - zelma.exe opens under Xvfb, Buscar is clicked, the result is kept as a screenshot;
#  - zelma-cli.exe --help and a search in a Windows console (Wine's, on a terminal that tmux
#    holds) read as written, accented letters included, with the progress line shown and cleared;
#  - zelma-cli.exe check walks every link and names the fbclient.dll it loaded;
#  - without fbclient.dll both programs say so in Spanish, naming where they looked, and the
#    window still opens; zelma-cli.exe check fails at the client library and skips the rest.
# Artefacts (reports, logs, screenshots): build/windows-cross/artifacts/. Exits non-zero on
# any difference. Needs: scripts/setup.sh --windows, the debug and windows-cross builds.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"
cd "$(dirname "$0")/.."
repo=$PWD
linux="$repo/build/debug"
win="$repo/build/windows-cross/bin"
artifacts="$repo/build/windows-cross/artifacts"
for file in "$linux/bin/zelma-cli" "$linux/tools/make-sample-world" "$linux/server/replication-server" \
    "$win/zelma-cli.exe" "$win/zelma.exe"; do
    [ -x "$file" ] || { echo "windows-e2e: $file is missing (scripts/build.sh debug, windows-check.sh)" >&2; exit 1; }
done
for tool in wine Xvfb xdotool import isql-fb localedef tmux; do
    command -v "$tool" >/dev/null || { echo "windows-e2e: $tool is missing (scripts/setup.sh --windows)" >&2; exit 1; }
done
scripts/start-firebird.sh
rm -rf "$artifacts"
mkdir -p "$artifacts"

# The Firebird server's own user reaches the branch databases in here.
work=$(mktemp -d /tmp/zelma-wine-e2e.XXXXXX)
chmod 777 "$work"
pids=()
declare -A peers=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

# Regional settings: Wine takes the user's locale from the Unix one, which need not be
# installed on the machine: it is compiled into a folder of its own (LOCPATH).
mkdir -p "$work/locale"
localedef -i es_MX -f UTF-8 "$work/locale/es_MX.UTF-8" 2>/dev/null || [ -d "$work/locale/es_MX.UTF-8" ]
export LOCPATH="$work/locale"
export LANG=es_MX.UTF-8 LC_ALL=es_MX.UTF-8 LANGUAGE=es
today=$(date +%F)
from=$(date -d "$(date +%Y-%m-01) -1 month" +%F)

# ---- the two worlds, one per build, made alike -------------------------------------------
make_world() { # FOLDER: a world and its peer, listening; sets port_<name>
    local folder=$1 port=""
    mkdir -p "$folder"
    chmod 777 "$folder"
    "$linux/tools/make-sample-world" --today "$today" "$folder" >/dev/null
    "$linux/server/replication-server" --port 0 "$folder/peer.conf" >"$folder/peer.out" 2>"$folder/peer.log" &
    pids+=($!)
    peers[$folder]=$!
    port=$(peer_port "$folder/peer.out")
    [ -n "$port" ] || { cat "$folder/peer.log" >&2; echo "windows-e2e: the peer did not start" >&2; exit 1; }
    "$linux/tools/make-sample-world" --port "$port" "$folder" >/dev/null
    chmod -R a+rwX "$folder/datos"
}
make_world "$work/linux"
make_world "$work/wine"

# ---- the Wine prefix ---------------------------------------------------------------------
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
started=$SECONDS
DISPLAY='' wine wineboot -i >/dev/null 2>&1
wineserver -w
echo "windows-e2e: fresh Wine prefix ($((SECONDS - started)) s)"
key='HKLM\SOFTWARE\Microsip\Conexiones\Muestra'
wine_reg add "$key" /v Protocolo /t REG_DWORD /d 0 /reg:32 /f >/dev/null
wine_reg add "$key" /v "Nombre del servidor" /d 127.0.0.1 /reg:32 /f >/dev/null
wine_reg add "$key" /v "Directorio de datos" /d "$work/wine/datos/" /reg:32 /f >/dev/null
locale_name=$(wine_reg query 'HKCU\Control Panel\International' /v LocaleName | tr -d '\r' |
              awk '/LocaleName/ {print $3}')
[ "$locale_name" = es-MX ] || fail "the prefix's regional settings are '$locale_name', not es-MX"
appdata="$WINEPREFIX/drive_c/ProgramData"
[ -d "$appdata" ] || { echo "windows-e2e: the prefix has no $appdata" >&2; exit 1; }
mkdir -p "$appdata/Microsip"
cp "$work/wine/appdata/Microsip/ProgramData.xml" "$appdata/Microsip/"
# The programs, in a folder of their own with the ini file beside them.
programs="$work/programs"
cp -r "$win" "$programs"
cp "$work/wine/TrelvoCliente.ini" "$programs/"

run_linux() {
    (
        # shellcheck source=/dev/null
        . "$work/linux/environment"
        "$linux/bin/zelma-cli" "$@"
    )
}
run_wine() { DISPLAY='' wine "$programs/zelma-cli.exe" "$@"; }
cp "$work/linux/TrelvoCliente.ini" "$linux/bin/"

# ---- the report --------------------------------------------------------------------------
started=$SECONDS
range=(--from "$from" --to "$today")
run_linux search --format csv "${range[@]}" >"$artifacts/search-linux.csv" 2>"$artifacts/search-linux.err" ||
    fail "the Linux search ended with $?"
run_wine search --format csv "${range[@]}" >"$artifacts/search-windows.csv" 2>"$artifacts/search-windows.err" ||
    fail "zelma-cli.exe search ended with $?"
[ "$(wc -l <"$artifacts/search-linux.csv")" -gt 3 ] || fail "the Linux report has no rows"
if cmp "$artifacts/search-linux.csv" "$artifacts/search-windows.csv"; then
    echo "windows-e2e: zelma-cli.exe search --format csv = the Linux report, byte for byte ($(wc -c <"$artifacts/search-linux.csv") bytes)"
else
    diff "$artifacts/search-linux.csv" "$artifacts/search-windows.csv" | cat -A | head -20 >&2
    fail "the reports differ"
fi

# ---- the connection check ----------------------------------------------------------------
# On both worlds, so that both peers' logs hold its handshake before the sends are compared.
run_linux check >"$artifacts/check-linux.txt" 2>&1 || fail "the Linux check ended with $?"
status=0
run_wine check >"$artifacts/check-windows.txt" 2>&1 || status=$?
dll=$(DISPLAY='' wine winepath -w "$programs/fbclient.dll" 2>/dev/null | tr -d '\r')
if [ "$status" -ne 0 ]; then
    cat "$artifacts/check-windows.txt" >&2
    fail "zelma-cli.exe check ended with $status, not 0"
elif ! tr -d '\r' <"$artifacts/check-windows.txt" | grep -qiF "[bien]  Archivo: $dll" ||
     ! tr -d '\r' <"$artifacts/check-windows.txt" | grep -qF "[bien]  Saludo: admitido"; then
    cat "$artifacts/check-windows.txt" >&2
    fail "zelma-cli.exe check did not name the library it loaded or the admitted handshake"
else
    echo "windows-e2e: zelma-cli.exe check: every link holds, the client library is $dll"
fi

# ---- the send ----------------------------------------------------------------------------
run_linux send --yes "${range[@]}" >"$artifacts/send-linux.txt" 2>&1 || fail "the Linux send ended with $?"
run_wine send --yes "${range[@]}" >"$artifacts/send-windows.txt" 2>&1 || fail "zelma-cli.exe send ended with $?"
# The database server lets go of a file once its last connection is closed; the peer is
# stopped so that its log is complete and its requests database free.
for world in linux wine; do
    kill "${peers[$work/$world]}" 2>/dev/null || true
    wait "${peers[$work/$world]}" 2>/dev/null || true
done
query() { # DATABASE SQL: the rows, one a line
    printf 'set heading off;\n%s\n' "$2" | isql-fb -q -user SYSDBA "$1" | sed '/^\s*$/d'
}
for world in linux wine; do
    query "$work/$world/datos/MUESTRA.FDB" \
        "select tabla_id, id, d_tipo from exp_sync_id order by tabla_id, id, d_tipo;" \
        >"$artifacts/exp_sync_id-$world.txt"
    query "$work/$world/servidor/solicitudes.fdb" \
        "select docto_in_id, sucursal from solicitudes_inv order by docto_in_id;" \
        >"$artifacts/requests-$world.txt"
    # Time and client port differ from run to run; what happened may not.
    cut -d' ' -f3- "$work/$world/peer.log" >"$artifacts/peer-log-$world.txt"
done
for what in exp_sync_id requests peer-log; do
    if [ ! -s "$artifacts/$what-linux.txt" ]; then
        fail "the Linux send left no $what"
    elif cmp -s "$artifacts/$what-linux.txt" "$artifacts/$what-wine.txt"; then
        echo "windows-e2e: send --yes: the same $what ($(wc -l <"$artifacts/$what-linux.txt") lines)"
    else
        diff "$artifacts/$what-linux.txt" "$artifacts/$what-wine.txt" >&2 || true
        fail "send --yes: $what differs"
    fi
done
echo "windows-e2e: command line under Wine ($((SECONDS - started)) s)"

# ---- the window --------------------------------------------------------------------------
started=$SECONDS
start_xvfb
# The peer again, for the window's search.
"$linux/server/replication-server" --port 0 "$work/wine/peer.conf" >"$work/wine/peer.out" 2>>"$work/wine/peer.log" &
pids+=($!)
port=$(peer_port "$work/wine/peer.out")
"$linux/tools/make-sample-world" --port "$port" "$work/wine" >/dev/null

click() { # WINDOW X Y: relative to the window's client area
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove "$((X + $2))" "$((Y + $3))" click 1
}
# Clicks a message box's only button (Aceptar), at its lower right corner; without a window
# manager Wine passes no key to it.
# Starts a window program (PROGRAM LOG) in the background. Wine's desktop process belongs to the
# Wine session and takes the display of the program that started the session: the display-less
# session of the command-line runs must have ended first, or the window finds no display.
start_window() {
    wineserver -w
    wine "$1" >"$2" 2>&1 &
    pids+=($!)
}
close_box() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove "$((X + WIDTH - 50))" "$((Y + HEIGHT - 23))" click 1
}

start_window "$programs/zelma.exe" "$artifacts/zelma.log"
window=$(wait_window 'Zelma para Trelvo' 90)
if [ -z "$window" ]; then
    fail "zelma.exe opened no window"
else
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    sleep 2
    import -window root "$artifacts/zelma-window.png"
    click "$window" 107 $((28 + 75)) # Buscar
    # The search's summary, in a message box over the window.
    box=$(wait_window 'Aviso del sistema' 60)
    if [ -n "$box" ]; then
        sleep 1
        import -window root "$artifacts/zelma-search-summary.png"
        close_box "$box"
        sleep 2
        import -window root "$artifacts/zelma-search.png"
        echo "windows-e2e: zelma.exe searched; screenshots in $artifacts"
    else
        import -window root "$artifacts/zelma-search.png"
        fail "the search in zelma.exe showed no summary"
    fi
    xdotool windowclose "$window" 2>/dev/null || true
fi
wineserver -k 2>/dev/null || true

# ---- in a console ------------------------------------------------------------------------
# zelma-cli.exe in a Windows console: Wine makes one of a terminal, here one that tmux holds,
# and shows what the console holds in the terminal's UTF-8. The help and a search must read
# as written, and the search's progress line must come and go. The send leaves the world's
# requests as they were: its rows went in the send above.
started=$SECONDS
console_log="$artifacts/console-output.txt"
console_screen="$artifacts/console-screen.txt"
tmux_socket="zelma-e2e-$$"
console_done="FIN DE LA PRUEBA DE CONSOLA"
tmux -L "$tmux_socket" -f /dev/null new-session -d -x 200 -y 50 \
    "for run in --help 'search ${range[*]}' 'send --yes ${range[*]}'; do DISPLAY= wine '$programs/zelma-cli.exe' \$run; done; echo '$console_done'; sleep 600"
tmux -L "$tmux_socket" pipe-pane -o "cat >'$console_log'"
for _ in $(seq 300); do
    tmux -L "$tmux_socket" capture-pane -p -J -S - >"$console_screen" 2>/dev/null || true
    grep -qF "$console_done" "$console_screen" && break
    sleep 0.5
done
tmux -L "$tmux_socket" kill-server 2>/dev/null || true
wineserver -k 2>/dev/null || true
if ! grep -qF "$console_done" "$console_screen"; then
    fail "zelma-cli.exe in a console did not end within 150 s"
fi
# From the help, the search's table and the send's answer to its question.
for text in "número de partidas" "último día del periodo" "Almacén" "Ajuste de inventario físico" \
    "¿Desea enviar los documentos marcados? -> Sí (--yes)"; do
    grep -qF "$text" "$console_screen" || fail "zelma-cli.exe in a console does not show \"$text\""
done
# The progress line was written to the terminal and rubbed out before the table. The line
# that names the server comes at every search's start; the counts only when a stage outlasts
# the progress interval, which a world this small may not.
if ! grep -qaF "Conectando con" "$console_log"; then
    fail "zelma-cli.exe in a console showed no progress"
elif grep -qE "Conectando con|Esperando al servidor|Recibiendo del servidor" "$console_screen"; then
    fail "zelma-cli.exe in a console left its progress line on the screen"
else
    echo "windows-e2e: zelma-cli.exe in a console: accented letters as written, the progress line shown and cleared ($((SECONDS - started)) s)"
fi

# ---- without fbclient.dll ----------------------------------------------------------------
bare="$work/sin-fbclient"
cp -r "$programs" "$bare"
rm "$bare/fbclient.dll"
status=0
DISPLAY='' wine "$bare/zelma-cli.exe" search "${range[@]}" >"$artifacts/sin-fbclient.txt" 2>&1 || status=$?
where=$(DISPLAY='' wine winepath -w "$bare" 2>/dev/null | tr -d '\r')
if [ "$status" -ne 3 ]; then
    fail "zelma-cli.exe without fbclient.dll ended with $status, not 3"
elif ! tr -d '\r' <"$artifacts/sin-fbclient.txt" | grep -qF "No se encontró la biblioteca cliente de Firebird (fbclient.dll). Se buscó en:" ||
     ! tr -d '\r' <"$artifacts/sin-fbclient.txt" | grep -qiF "$where"; then
    cat "$artifacts/sin-fbclient.txt" >&2
    fail "zelma-cli.exe without fbclient.dll did not say where it looked"
else
    echo "windows-e2e: without fbclient.dll zelma-cli.exe says: $(tr -d '\r' <"$artifacts/sin-fbclient.txt" | tr '\n' ' ')"
fi
status=0
DISPLAY='' wine "$bare/zelma-cli.exe" check >"$artifacts/check-sin-fbclient.txt" 2>&1 || status=$?
checked=$(tr -d '\r' <"$artifacts/check-sin-fbclient.txt")
if [ "$status" -ne 3 ]; then
    fail "zelma-cli.exe check without fbclient.dll ended with $status, not 3"
elif [[ $checked != *"Biblioteca cliente de Firebird"$'\n'"  [FALLA] No se encontró la biblioteca cliente de Firebird (fbclient.dll). Se buscó en:"* ]] ||
     ! grep -qiF "$where" <<<"$checked" ||
     [ "$(grep -c '\[omitido\] no se comprobó: antes falló "Biblioteca cliente de Firebird"' <<<"$checked")" -ne 3 ]; then
    echo "$checked" >&2
    fail "zelma-cli.exe check without fbclient.dll did not name the library's link and skip the rest"
else
    echo "windows-e2e: without fbclient.dll zelma-cli.exe check fails at the client library and skips the rest"
fi
start_window "$bare/zelma.exe" "$artifacts/zelma-sin-fbclient.log"
# The connection's failure comes first, then the window opens.
box=$(wait_window 'Aviso del sistema' 90)
if [ -z "$box" ]; then
    fail "zelma.exe without fbclient.dll showed no message box"
else
    sleep 1
    import -window root "$artifacts/zelma-sin-fbclient-aviso.png"
    close_box "$box"
    window=$(wait_window 'Zelma para Trelvo' 60)
    if [ -z "$window" ]; then
        fail "zelma.exe without fbclient.dll opened no window"
    else
        sleep 2
        import -window root "$artifacts/zelma-sin-fbclient.png"
        echo "windows-e2e: without fbclient.dll zelma.exe says so, then opens its window"
    fi
fi
wineserver -k 2>/dev/null || true
echo "windows-e2e: window under Wine ($((SECONDS - started)) s)"

if ((failed)); then
    echo "windows-e2e: FAILED (artefacts in $artifacts)" >&2
    exit 1
fi
echo "windows-e2e: all checks hold (artefacts in $artifacts)"
