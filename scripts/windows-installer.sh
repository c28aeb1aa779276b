#!/usr/bin/env bash
# The Windows installer: an MSI made with Debian's wixl from the run folder of the windows-cross
# build (the three programs, their DLLs, Qt's plugins and Spanish texts, the Firebird client
# and its messages), with a Start-menu entry in Spanish and the version of the programs'
# version resource. Then, under Wine in a fresh prefix: installed silently (msiexec /i /qn),
# the installed zelma-cli.exe run on the sample world (its report must be the Linux build's)
# and its send leaving the user's history, uninstalled (msiexec /x /qn), and nothing of the
# program left but the user's own files and the site's ini file, which the installer never
# owned. Result: build/windows-cross/zelma-VERSION.msi. Needs the windows-cross and debug builds.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"
cd "$(dirname "$0")/.."
repo=$PWD
run_folder="$repo/build/windows-cross/bin"
linux="$repo/build/debug"
artifacts="$repo/build/windows-cross/artifacts"
for tool in wixl msiinfo wine; do
    command -v "$tool" >/dev/null || { echo "windows-installer: $tool is missing (scripts/setup.sh --windows)" >&2; exit 1; }
done
[ -f "$run_folder/zelma.exe" ] || { echo "windows-installer: no $run_folder/zelma.exe (scripts/windows-check.sh)" >&2; exit 1; }
mkdir -p "$artifacts"

# MSI versions have at most four numbers, as the version resource does.
version=$(strings -el "$run_folder/zelma.exe" | grep -A1 -x FileVersion | tail -1)
[[ $version =~ ^[0-9]+(\.[0-9]+){1,3}$ ]] || { echo "windows-installer: zelma.exe has no version resource" >&2; exit 1; }
msi="$repo/build/windows-cross/zelma-$version.msi"
wxs="$repo/build/windows-cross/zelma.wxs"

# ---- the package ------------------------------------------------------------------------------
# What the installer holds, relative to the run folder: the programs and what they load.
mapfile -t files < <(cd "$run_folder" && find . -maxdepth 2 -type f \
    \( -name '*.exe' -o -name '*.dll' -o -name '*.msg' -o -name '*.qm' \) | sed 's#^\./##' | sort)
xml_escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/"/\&quot;/g' <<<"$1"; }
component() { # ID FILE
    printf '          <Component Id="%s" Guid="*" Win64="yes">\n' "$1"
    printf '            <File Id="%s" KeyPath="yes" Source="%s"/>\n' "f_$1" "$(xml_escape "$2")"
    printf '          </Component>\n'
}
{
    cat <<EOF
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Zelma" Version="$version" Manufacturer="Zelma" Language="3082" Codepage="1252"
           UpgradeCode="C6918091-4B27-4E53-A986-1B308F716239">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Languages="3082" SummaryCodepage="1252"
             Description="Zelma $version: diferencias de inventario entre la sucursal y el servidor"/>
    <Media Id="1" Cabinet="zelma.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="Zelma">
EOF
    n=0
    declare -A subfolders=()
    for file in "${files[@]}"; do
        if [[ $file == */* ]]; then
            subfolders[${file%%/*}]+="$file "
        else
            n=$((n + 1))
            component "c$n" "$file"
        fi
    done
    for folder in $(printf '%s\n' "${!subfolders[@]}" | sort); do
        printf '          <Directory Id="d_%s" Name="%s">\n' "$folder" "$folder"
        for file in ${subfolders[$folder]}; do
            n=$((n + 1))
            component "c$n" "$file"
        done
        printf '          </Directory>\n'
    done
    cat <<EOF
        </Directory>
      </Directory>
      <Directory Id="ProgramMenuFolder">
        <Directory Id="MenuFolder" Name="Zelma">
          <Component Id="menu" Guid="*" Win64="yes">
            <Shortcut Id="menu_zelma" Name="Zelma - Diferencias de inventario"
                      Description="Compara los documentos de inventario de la sucursal con los del servidor"
                      Target="[INSTALLDIR]zelma.exe" WorkingDirectory="INSTALLDIR"/>
            <RemoveFolder Id="menu_folder" On="uninstall"/>
            <RegistryValue Root="HKLM" Key="Software\\Zelma\\Instalación" Name="menu" Type="integer"
                           Value="1" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Zelma" Title="Zelma" Level="1">
EOF
    for i in $(seq "$n"); do printf '      <ComponentRef Id="c%s"/>\n' "$i"; done
    cat <<EOF
      <ComponentRef Id="menu"/>
    </Feature>
  </Product>
</Wix>
EOF
} >"$wxs"
started=$SECONDS
# wixl takes the files' paths from the folder it runs in.
(cd "$run_folder" && wixl -a x64 -o "$msi" "$wxs")
echo "windows-installer: $(basename "$msi"), ${#files[@]} files, $(du -h "$msi" | cut -f1) ($((SECONDS - started)) s)"
msiinfo export "$msi" Property | tr -d '\r' | grep -qx "ProductVersion	$version" ||
    { echo "windows-installer: the package does not carry version $version" >&2; exit 1; }
cp "$msi" "$artifacts/"

# ---- installed, used and removed under Wine ---------------------------------------------------
scripts/start-firebird.sh
work=$(mktemp -d /tmp/zelma-wine-msi.XXXXXX)
chmod 777 "$work"
peer=""
cleanup() {
    [ -n "$peer" ] && kill "$peer" 2>/dev/null && wait "$peer" 2>/dev/null
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
started=$SECONDS
wine wineboot -i >/dev/null 2>&1
wineserver -w
failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

wine msiexec /i "$(wine winepath -w "$msi" 2>/dev/null | tr -d '\r')" /qn || fail "msiexec /i ended with $?"
wineserver -w
installed="$WINEPREFIX/drive_c/Program Files/Zelma"
# The entry in the Start menu's Programs: Windows puts a per-machine package's in the common
# one; Wine 8 puts it in the installing user's.
menu_entry() {
    find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/Zelma' 2>/dev/null
}
for file in "${files[@]}"; do
    [ -f "$installed/$file" ] || fail "not installed: $file"
done
menu=$(menu_entry)
if [ -f "$menu/Zelma - Diferencias de inventario.lnk" ]; then
    echo "windows-installer: Start-menu entry ${menu#"$WINEPREFIX/"}/Zelma - Diferencias de inventario"
else
    fail "no Start-menu entry \"Zelma - Diferencias de inventario\""
fi
scripts/windows-dlls.sh "$installed" >/dev/null || fail "the installed folder lacks libraries"

# The installed zelma-cli.exe on the sample world, against the Linux build's report.
world="$work/world"
mkdir -p "$world" && chmod 777 "$world"
"$linux/tools/make-sample-world" "$world" >/dev/null
"$linux/server/replication-server" --port 0 "$world/peer.conf" >"$work/peer.out" 2>"$work/peer.log" &
peer=$!
port=$(peer_port "$work/peer.out")
[ -n "$port" ] || { cat "$work/peer.log" >&2; echo "windows-installer: the peer did not start" >&2; exit 1; }
"$linux/tools/make-sample-world" --port "$port" "$world" >/dev/null
chmod -R a+rwX "$world/datos"
key='HKLM\SOFTWARE\Microsip\Conexiones\Muestra'
wine_reg add "$key" /v Protocolo /t REG_DWORD /d 0 /reg:32 /f >/dev/null
wine_reg add "$key" /v "Nombre del servidor" /d 127.0.0.1 /reg:32 /f >/dev/null
wine_reg add "$key" /v "Directorio de datos" /d "$world/datos/" /reg:32 /f >/dev/null
mkdir -p "$WINEPREFIX/drive_c/ProgramData/Microsip"
cp "$world/appdata/Microsip/ProgramData.xml" "$WINEPREFIX/drive_c/ProgramData/Microsip/"
# The site's own configuration, put there by whoever deploys the program.
cp "$world/TrelvoCliente.ini" "$installed/"
cp "$world/TrelvoCliente.ini" "$linux/bin/"
(
    # shellcheck source=/dev/null
    . "$world/environment"
    "$linux/bin/zelma-cli" search --format csv
) >"$work/linux.csv" 2>/dev/null || fail "the Linux search ended with $?"
wine "$installed/zelma-cli.exe" search --format csv >"$work/installed.csv" 2>"$work/installed.err" ||
    fail "the installed zelma-cli.exe search ended with $?"
if cmp -s "$work/linux.csv" "$work/installed.csv" && [ -s "$work/linux.csv" ]; then
    echo "windows-installer: the installed zelma-cli.exe gives the Linux build's report"
else
    cat "$work/installed.err" >&2
    fail "the installed zelma-cli.exe's report differs from the Linux build's"
fi
wine "$installed/zelma-cli.exe" send --yes >"$artifacts/installed-send.txt" 2>&1 ||
    fail "the installed zelma-cli.exe send ended with $?"
user_data=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Zelma/enviados.txt' | head -1)
[ -n "$user_data" ] || fail "the send left no history (AppData/Local/Zelma/enviados.txt)"

wine msiexec /x "$(wine winepath -w "$msi" 2>/dev/null | tr -d '\r')" /qn || fail "msiexec /x ended with $?"
wineserver -w
left=$(cd "$installed" 2>/dev/null && find . -mindepth 1 ! -name TrelvoCliente.ini | sed 's#^\./##' || true)
[ -z "$left" ] || fail "left in the program's folder after removal: $left"
[ -z "$(menu_entry)" ] || fail "the Start-menu folder stays after removal: $(menu_entry)"
if wine reg query 'HKLM\Software\Zelma' >/dev/null 2>&1; then
    fail "HKLM\\Software\\Zelma stays after removal"
fi
if wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    grep -q 'DisplayName.*Zelma'; then
    fail "the program is still listed as installed"
fi
[ -n "$user_data" ] && { [ -f "$user_data" ] || fail "the removal took the user's send history"; }
echo "windows-installer: installed, used and removed under Wine; the user's send history and the" \
     "site's TrelvoCliente.ini stay, nothing else ($((SECONDS - started)) s)"
((failed == 0)) || { echo "windows-installer: FAILED" >&2; exit 1; }
