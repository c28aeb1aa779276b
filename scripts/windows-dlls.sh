#!/usr/bin/env bash
# Checks a Windows run folder: every library that its programs import, and every library they
# import in turn, is in the folder or is part of Windows; so are the libraries the programs
# load at run time (the Firebird client, Qt's platform plugin and style). Prints the
# libraries each program needs; exits 1 naming what is missing. The test peer,
# replication-server.exe, is checked where it is there.
#   scripts/windows-dlls.sh FOLDER
set -euo pipefail
folder=${1:?usage: windows-dlls.sh FOLDER}
OBJDUMP=${OBJDUMP:-x86_64-w64-mingw32-objdump}

programs=(zelma.exe zelma-cli.exe)
# The test peer is in the build's run folder, not in the branch package's.
[ -f "$folder/replication-server.exe" ] && programs+=(replication-server.exe)
# Loaded by name rather than imported: LoadLibrary in db/FirebirdClient.cpp and Qt's plugins.
loaded_at_run_time=(fbclient.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll)
# Libraries every 64-bit Windows 10 has in its system folder; msvcrt.dll is the runtime of
# Debian's MinGW-w64 (MSYS2's UCRT64 builds import the api-ms-win-crt-* set instead).
system_dlls=" advapi32.dll authz.dll comdlg32.dll crypt32.dll d3d9.dll d3d11.dll dbghelp.dll dwmapi.dll dxgi.dll
 gdi32.dll imm32.dll iphlpapi.dll kernel32.dll mpr.dll msvcrt.dll netapi32.dll ole32.dll
 oleaut32.dll secur32.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll userenv.dll
 uxtheme.dll version.dll winmm.dll ws2_32.dll wtsapi32.dll "

system_dlls=" $(echo $system_dlls) "

imports() {
    "$OBJDUMP" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]'
}

# A library's file in the folder, matched without regard to case as Windows does.
in_folder() {
    find "$folder" -maxdepth 1 -iname "$1" -print -quit | grep -q .
}

missing=0
declare -A seen=()
check() {
    local file=$1 from=$2 dll
    for dll in $(imports "$file"); do
        [[ $dll == api-ms-win-* ]] && continue
        [[ $system_dlls == *" $dll "* ]] && continue
        if ! in_folder "$dll"; then
            echo "MISSING: $dll, imported by $from" >&2
            missing=1
            continue
        fi
        [ -n "${seen[$dll]:-}" ] && continue
        seen[$dll]=1
        check "$(find "$folder" -maxdepth 1 -iname "$dll" -print -quit)" "$dll"
    done
}

for entry in "${programs[@]}" "${loaded_at_run_time[@]}"; do
    if [ ! -f "$folder/$entry" ]; then
        echo "MISSING: $entry" >&2
        missing=1
        continue
    fi
    seen=()
    check "$folder/$entry" "$entry"
    printf '%s: %s\n' "$entry" "$( ((${#seen[@]})) && printf '%s\n' "${!seen[@]}" | sort | xargs)"
done
if ((missing)); then
    echo "windows-dlls: $folder lacks libraries the programs need (above)" >&2
    exit 1
fi
echo "windows-dlls: $folder holds every library its programs need"
