#!/usr/bin/env bash
# The Windows installer for the branches: an MSI made with Debian's wixl from the run folder of
# the windows-cross build (zelma.exe and zelma-cli.exe, their DLLs, Qt's plugins and Spanish
# texts, the Firebird client and its messages; not the test peer), installed in a folder of its
# own, with a Start-menu entry in Spanish, the program's icon in the installed-programs list,
# major upgrades (a lower version over a higher one is refused in Spanish) and the replication
# client's folder taken from the property CARPETA_TRELVO and kept in the registry. The version
# and the manufacturer come from zelma.exe's version resource. Then, under Wine in a fresh
# prefix:
#  - installed silently with CARPETA_TRELVO naming a folder that holds the site's
#    TrelvoCliente.ini and a client DLL of its own; the installed zelma-cli.exe reads that ini
#    (its report must be the Linux build's) and its send leaves the user's history;
#  - a package of a higher version, made from the same run folder, installed over it: one
#    entry left, its version, the folder still recorded, the history and the client's folder
#    untouched;
#  - the lower package again: refused, nothing changed;
#  - removed (msiexec /x /qn): every file and key the package put in goes, nothing else does.
# Result: build/windows-cross/zelma-VERSION.msi. Needs the windows-cross and debug builds.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "$0")/common.sh"
cd "$(dirname "$0")/.."
repo=$PWD
run_folder="$repo/build/windows-cross/bin"
linux="$repo/build/debug"
artifacts="$repo/build/windows-cross/artifacts"
for tool in wixl msiinfo msibuild wine Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "windows-installer: $tool is missing (scripts/setup.sh --windows)" >&2; exit 1; }
done
[ -f "$run_folder/zelma.exe" ] || { echo "windows-installer: no $run_folder/zelma.exe (scripts/windows-check.sh)" >&2; exit 1; }
mkdir -p "$artifacts"

resource_text() { # NAME: a text of zelma.exe's version resource
    strings -el "$run_folder/zelma.exe" | grep -A1 -x "$1" | tail -1
}
# Windows Installer compares the first three numbers of a version only: each release raises
# one of them (README, "Versions").
version=$(resource_text FileVersion)
[[ $version =~ ^[0-9]+(\.[0-9]+){3}$ ]] || { echo "windows-installer: zelma.exe has no version resource" >&2; exit 1; }
manufacturer=$(resource_text CompanyName)
[ -n "$manufacturer" ] || { echo "windows-installer: zelma.exe's version resource names no company" >&2; exit 1; }
msi="$repo/build/windows-cross/zelma-$version.msi"

# ---- the package ------------------------------------------------------------------------------
# What the installer holds, relative to the run folder: the programs a branch runs and what
# they load. The replication server peer is for tests and stays out.
mapfile -t files < <(cd "$run_folder" && find . -maxdepth 2 -type f \
    \( -name '*.exe' -o -name '*.dll' -o -name '*.msg' -o -name '*.qm' \) \
    ! -name replication-server.exe | sed 's#^\./##' | sort)
xml_escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/"/\&quot;/g' <<<"$1"; }
component() { # ID FILE
    printf '          <Component Id="%s" Guid="*" Win64="yes">\n' "$1"
    printf '            <File Id="%s" KeyPath="yes" Source="%s"/>\n' "f_$1" "$(xml_escape "$2")"
    printf '          </Component>\n'
}
# The sequences' actions that keep a CARPETA_TRELVO given on the command line over the one
# recorded by an earlier install, which AppSearch reads back when none is given.
keep_given_folder() {
    cat <<EOF
      <Custom Action="carpeta_dada" Sequence="49">CARPETA_TRELVO</Custom>
      <Custom Action="carpeta_de_nuevo" Sequence="51">CARPETA_TRELVO_DADA</Custom>
EOF
}
package_source() { # VERSION
    cat <<EOF
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Zelma" Version="$1" Manufacturer="$(xml_escape "$manufacturer")"
           Language="3082" Codepage="1252" UpgradeCode="C6918091-4B27-4E53-A986-1B308F716239">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Languages="3082" SummaryCodepage="1252"
             Description="Zelma $1: diferencias de inventario entre la sucursal y el servidor"/>
    <MajorUpgrade DowngradeErrorMessage="Ya está instalada una versión más nueva de Zelma. Para instalar esta, quite antes la instalada desde Programas y características."/>
    <Media Id="1" Cabinet="zelma.cab" EmbedCab="yes"/>
    <Icon Id="zelma.ico" SourceFile="$(xml_escape "$(realpath --relative-to="$run_folder" src/app/icons/zelma.ico)")"/>
    <Property Id="ARPPRODUCTICON" Value="zelma.ico"/>
    <Property Id="CARPETA_TRELVO">
      <RegistrySearch Id="carpeta_registrada" Root="HKLM" Key="Software\\Zelma" Name="CarpetaTrelvo"
                      Type="raw" Win64="no"/>
    </Property>
    <CustomAction Id="carpeta_dada" Property="CARPETA_TRELVO_DADA" Value="[CARPETA_TRELVO]"/>
    <CustomAction Id="carpeta_de_nuevo" Property="CARPETA_TRELVO" Value="[CARPETA_TRELVO_DADA]"/>
    <InstallUISequence>
$(keep_given_folder)
    </InstallUISequence>
    <InstallExecuteSequence>
$(keep_given_folder)
    </InstallExecuteSequence>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="carpeta_programa" Name="Zelma">
EOF
    local n=0 folder file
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
    # The replication client's folder, in the registry's 32-bit view, where the programs read
    # (config/ClientIniPath.h).
    cat <<EOF
          <!-- Windows shows the product's icon (ARPPRODUCTICON) in its list; Wine's list only
               the entry's own. -->
          <Component Id="icono_en_la_lista" Guid="*" Win64="yes">
            <RegistryValue Root="HKLM" Key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\[ProductCode]"
                           Name="DisplayIcon" Type="string" Value="[carpeta_programa]zelma.exe,0" KeyPath="yes"/>
          </Component>
          <Component Id="carpeta_trelvo" Guid="*" Win64="no">
            <RegistryValue Root="HKLM" Key="Software\\Zelma" Name="CarpetaTrelvo" Type="string"
                           Value="[CARPETA_TRELVO]" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
      <Directory Id="ProgramMenuFolder">
        <Directory Id="MenuFolder" Name="Zelma">
          <Component Id="menu" Guid="*" Win64="yes">
            <Shortcut Id="menu_zelma" Name="Zelma - Diferencias de inventario"
                      Description="Compara los documentos de inventario de la sucursal con los del servidor"
                      Target="[carpeta_programa]zelma.exe" WorkingDirectory="carpeta_programa"/>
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
      <ComponentRef Id="icono_en_la_lista"/>
      <ComponentRef Id="carpeta_trelvo"/>
      <ComponentRef Id="menu"/>
    </Feature>
  </Product>
</Wix>
EOF
}
make_package() { # VERSION MSI
    local wxs="${2%.msi}.wxs"
    package_source "$1" >"$wxs"
    rm -f "$2"
    # wixl takes the files' paths from the folder it runs in.
    (cd "$run_folder" && wixl -a x64 -o "$2" "$wxs")
    # A folder typed on the command line reaches the installation's server side also when the
    # install runs with its own interface, elevated.
    msibuild "$2" -q "UPDATE \`Property\` SET \`Value\` = 'CARPETA_TRELVO;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED' WHERE \`Property\` = 'SecureCustomProperties'"
    msiinfo export "$2" Property | tr -d '\r' | grep -qx "ProductVersion	$1" ||
        { echo "windows-installer: the package does not carry version $1" >&2; exit 1; }
    msiinfo export "$2" Property | tr -d '\r' | grep -q "^SecureCustomProperties	CARPETA_TRELVO;" ||
        { echo "windows-installer: CARPETA_TRELVO is not a secure property of the package" >&2; exit 1; }
}
started=$SECONDS
make_package "$version" "$msi"
echo "windows-installer: $(basename "$msi"), ${#files[@]} files, $(du -h "$msi" | cut -f1) ($((SECONDS - started)) s)"
cp "$msi" "$artifacts/"

# ---- under Wine ------------------------------------------------------------------------------
scripts/start-firebird.sh
work=$(mktemp -d /tmp/zelma-wine-msi.XXXXXX)
chmod 777 "$work"
peer=""
pids=()
cleanup() {
    [ -n "$peer" ] && kill "$peer" 2>/dev/null && wait "$peer" 2>/dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# The same programs as a later release: the third number raised.
IFS=. read -r major minor release build <<<"$version"
newer_version="$major.$minor.$((release + 1)).$build"
newer_msi="$work/zelma-$newer_version.msi"
make_package "$newer_version" "$newer_msi"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
started=$SECONDS
wine wineboot -i >/dev/null 2>&1
wineserver -w
failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}
windows_path() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
msiexec() { # msiexec's arguments; its exit status
    local status=0
    wine msiexec "$@" || status=$?
    wineserver -w
    return "$status"
}
drive_c="$WINEPREFIX/drive_c"
installed="$drive_c/Program Files/Zelma"
# The entry in the Start menu's Programs: Windows puts a per-machine package's in the common
# one; Wine 8 puts it in the installing user's.
menu_entry() {
    find "$drive_c" -path '*/Start Menu/Programs/Zelma' 2>/dev/null
}
# The installed-programs entries named Zelma: "key|version|publisher|icon" a line, the icon
# being the one the list shows (DisplayIcon).
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
installed_entries() {
    wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
        function value() { return substr($0, index($0, "REG_") + 10) }
        /^HKEY/ { if (name == "Zelma") print key "|" version "|" publisher "|" icon
                  key = $0; name = ""; version = ""; publisher = ""; icon = ""; next }
        $1 == "DisplayName" { name = value() }
        $1 == "DisplayVersion" { version = value() }
        $1 == "Publisher" { publisher = value() }
        $1 == "DisplayIcon" { icon = value() }
        END { if (name == "Zelma") print key "|" version "|" publisher "|" icon }'
}
# The icon Windows Installer registered for the product (ARPPRODUCTICON), as a Unix path.
product_icon() {
    wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | tr -d '\r' | awk '
        /^HKEY/ { if (name == "Zelma") print icon; name = ""; icon = ""; next }
        $1 == "ProductName" { name = substr($0, index($0, "REG_SZ") + 10) }
        $1 == "ProductIcon" { icon = substr($0, index($0, "REG_SZ") + 10) }
        END { if (name == "Zelma") print icon }' | head -1 | xargs -r -d '\n' wine winepath -u 2>/dev/null | tr -d '\r'
}
recorded_folder() {
    wine reg query 'HKLM\Software\Zelma' /v CarpetaTrelvo /reg:32 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *CarpetaTrelvo *REG_SZ *//p'
}
# What the prefix holds, to tell what an install or a removal changed: every file below C:
# with its checksum, and every key and value of HKEY_LOCAL_MACHINE\Software in both views.
snapshot() { # OUT
    (cd "$drive_c" && find . -type f ! -path './windows/*' -print0 | sort -z | xargs -0 sha256sum) >"$1.files"
    for view in 64 32; do
        wine reg export 'HKLM\Software' "$(windows_path "$1.reg$view")" /reg:"$view" /y >/dev/null 2>&1 ||
            fail "reg export of HKLM\\Software (/reg:$view) failed"
    done
    cat "$1.reg64" "$1.reg32" | iconv -f UTF-16LE -t UTF-8 | tr -d '\r' >"$1.reg"
}

# The replication client's folder, as the site has it: its own ini file and its own client
# library, which the package must neither replace nor take away.
client="$drive_c/Trelvo Cliente"
mkdir -p "$client"
world="$work/world"
mkdir -p "$world" && chmod 777 "$world"
"$linux/tools/make-sample-world" "$world" >/dev/null
"$linux/server/replication-server" --port 0 "$world/peer.conf" >"$work/peer.out" 2>"$work/peer.log" &
peer=$!
port=$(peer_port "$work/peer.out")
[ -n "$port" ] || { cat "$work/peer.log" >&2; echo "windows-installer: the peer did not start" >&2; exit 1; }
"$linux/tools/make-sample-world" --port "$port" "$world" >/dev/null
chmod -R a+rwX "$world/datos"
cp "$world/TrelvoCliente.ini" "$client/"
printf 'MZ: la biblioteca cliente del propio cliente de replicación\n' >"$client/fbclient.dll"
client_files=$(cd "$client" && sha256sum ./*)
key='HKLM\SOFTWARE\Microsip\Conexiones\Muestra'
wine_reg add "$key" /v Protocolo /t REG_DWORD /d 0 /reg:32 /f >/dev/null
wine_reg add "$key" /v "Nombre del servidor" /d 127.0.0.1 /reg:32 /f >/dev/null
wine_reg add "$key" /v "Directorio de datos" /d "$world/datos/" /reg:32 /f >/dev/null
mkdir -p "$drive_c/ProgramData/Microsip"
cp "$world/appdata/Microsip/ProgramData.xml" "$drive_c/ProgramData/Microsip/"
snapshot "$work/before"

# ---- 1. installed with the replication client's folder ---------------------------------------
# Without the closing backslash the README's form has: a backslash before a closing quote,
# which msiexec takes as it stands on Windows, is doubled by Wine on its way from a Unix
# command line.
client_windows=$(windows_path "$client")
client_windows=${client_windows%\\}
msiexec /i "$(windows_path "$msi")" /qn "CARPETA_TRELVO=$client_windows" || fail "msiexec /i ended with $?"
for file in "${files[@]}"; do
    [ -f "$installed/$file" ] || fail "not installed: $file"
done
[ ! -e "$installed/replication-server.exe" ] || fail "the branch package installed the test peer"
[ ! -e "$installed/TrelvoCliente.ini" ] || fail "the package put an ini file beside the program"
[ "$(recorded_folder)" = "$client_windows" ] ||
    fail "the registry records the client's folder as '$(recorded_folder)', not '$client_windows'"
menu=$(menu_entry)
if [ -f "$menu/Zelma - Diferencias de inventario.lnk" ]; then
    echo "windows-installer: Start-menu entry ${menu#"$WINEPREFIX/"}/Zelma - Diferencias de inventario"
else
    fail "no Start-menu entry \"Zelma - Diferencias de inventario\""
fi
mapfile -t entries < <(installed_entries)
if [ "${#entries[@]}" != 1 ]; then
    fail "${#entries[@]} installed-programs entries for Zelma, not 1"
else
    IFS='|' read -r _ shown_version publisher icon <<<"${entries[0]}"
    [ "$shown_version" = "$version" ] || fail "the installed-programs entry shows version '$shown_version'"
    [ "$publisher" = "$manufacturer" ] || fail "the installed-programs entry's publisher is '$publisher'"
    icon_file=$(product_icon)
    if [ -n "$icon_file" ] && [ -f "$icon_file" ] && cmp -s "$icon_file" src/app/icons/zelma.ico &&
        [ "$icon" = "C:\Program Files\Zelma\zelma.exe,0" ]; then
        echo "windows-installer: installed-programs entry: Zelma $shown_version, $publisher, icon $icon"
    else
        fail "the installed-programs entry has no icon of Zelma's (product icon '$icon_file', shown '$icon')"
    fi
fi
scripts/windows-dlls.sh "$installed" >/dev/null || fail "the installed folder lacks libraries"

# The installed zelma-cli.exe on the sample world, against the Linux build's report: it reads
# the ini of the client's folder, since none lies beside it.
cp "$world/TrelvoCliente.ini" "$linux/bin/"
(
    # shellcheck source=/dev/null
    . "$world/environment"
    "$linux/bin/zelma-cli" search --format csv
) >"$work/linux.csv" 2>/dev/null || fail "the Linux search ended with $?"
wine "$installed/zelma-cli.exe" search --format csv >"$work/installed.csv" 2>"$work/installed.err" ||
    fail "the installed zelma-cli.exe search ended with $?"
if cmp -s "$work/linux.csv" "$work/installed.csv" && [ -s "$work/linux.csv" ]; then
    echo "windows-installer: the installed zelma-cli.exe reads the client folder's ini and gives the Linux build's report"
else
    cat "$work/installed.err" >&2
    fail "the installed zelma-cli.exe's report differs from the Linux build's"
fi
wine "$installed/zelma-cli.exe" send --yes >"$artifacts/installed-send.txt" 2>&1 ||
    fail "the installed zelma-cli.exe send ended with $?"
user_data=$(find "$drive_c/users" -path '*/AppData/Local/Zelma/enviados.txt' | head -1)
[ -n "$user_data" ] || fail "the send left no history (AppData/Local/Zelma/enviados.txt)"
user_files() { find "$drive_c/users" -path '*/AppData/Local/Zelma/*' -type f -print0 | sort -z | xargs -0r sha256sum; }
history=$(user_files)
echo "windows-installer: installed with CARPETA_TRELVO and used ($((SECONDS - started)) s)"

# ---- 2. a higher version over it --------------------------------------------------------------
started=$SECONDS
program_files() { (cd "$installed" 2>/dev/null && find . -type f | sort); }
msiexec /i "$(windows_path "$newer_msi")" /qn || fail "msiexec /i of $newer_version over $version ended with $?"
mapfile -t entries < <(installed_entries)
[ "${#entries[@]}" = 1 ] || fail "after the upgrade: ${#entries[@]} installed-programs entries for Zelma, not 1"
[[ ${entries[0]:-} == *"|$newer_version|"* ]] || fail "after the upgrade the entry reads '${entries[0]:-}', not $newer_version"
for file in "${files[@]}"; do
    cmp -s "$run_folder/$file" "$installed/$file" || fail "after the upgrade $file is not the package's"
done
[ "$(recorded_folder)" = "$client_windows" ] || fail "the upgrade lost the client's folder ('$(recorded_folder)')"
[ "$(user_files)" = "$history" ] || fail "the upgrade changed the user's files"
[ "$(cd "$client" && sha256sum ./*)" = "$client_files" ] || fail "the upgrade changed the client's folder"
upgraded=$(program_files)
echo "windows-installer: $newer_version replaced $version: one entry, the client's folder still recorded ($((SECONDS - started)) s)"

# ---- 3. the lower version again: refused -------------------------------------------------------
# With msiexec's basic interface (/qb) on a virtual display, so that the refusal's box shows;
# its text is the package's launch condition.
started=$SECONDS
refusal="Ya está instalada una versión más nueva de Zelma."
msiinfo export "$msi" LaunchCondition | tr -d '\r' | grep -qF "NOT WIX_DOWNGRADE_DETECTED	$refusal" ||
    fail "the package's launch condition does not refuse a downgrade with \"$refusal\""
pids=()
start_xvfb
wineserver -w
wine msiexec /i "$(windows_path "$msi")" /qb >/dev/null 2>&1 &
downgrade=$!
box=$(wait_window 'Install Failed' 60)
if [ -n "$box" ]; then
    sleep 1
    import -window root "$artifacts/instalacion-rechazada.png"
    # Aceptar, in the middle of the box's foot: without a window manager Wine takes no key.
    eval "$(xdotool getwindowgeometry --shell "$box")"
    xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT - 22))" click 1
else
    fail "installing $version over $newer_version showed no refusal"
fi
status=0
wait "$downgrade" || status=$?
wineserver -k 2>/dev/null || true
kill "${pids[@]}" 2>/dev/null || true
export DISPLAY=
[ "$status" != 0 ] || fail "$version was installed over $newer_version"
mapfile -t entries < <(installed_entries)
[[ ${#entries[@]} == 1 && ${entries[0]} == *"|$newer_version|"* ]] ||
    fail "after the refused downgrade the entries read: ${entries[*]}"
[ "$(program_files)" = "$upgraded" ] || fail "the refused downgrade changed the program's folder"
[ "$(recorded_folder)" = "$client_windows" ] || fail "the refused downgrade changed the recorded folder"
echo "windows-installer: $version over $newer_version refused with \"$refusal..\" (screenshot instalacion-rechazada.png) ($((SECONDS - started)) s)"

# ---- 4. removed --------------------------------------------------------------------------------
started=$SECONDS
msiexec /x "$(windows_path "$newer_msi")" /qn || fail "msiexec /x ended with $?"
[ ! -e "$installed" ] || fail "left in the program's folder after removal: $(cd "$installed" && find . -mindepth 1)"
[ -z "$(menu_entry)" ] || fail "the Start-menu folder stays after removal: $(menu_entry)"
mapfile -t entries < <(installed_entries)
[ "${#entries[@]}" = 0 ] || fail "the program is still listed as installed: ${entries[*]}"
[ "$(cd "$client" && sha256sum ./*)" = "$client_files" ] || fail "the removal changed the client's folder"
[ "$(user_files)" = "$history" ] || fail "the removal changed the user's send history"
# Against the prefix before the first install: only the user's files are new.
snapshot "$work/after"
changed_files=$(diff "$work/before.files" "$work/after.files" | grep '^[<>]' | grep -v '/AppData/Local/Zelma/' || true)
[ -z "$changed_files" ] || fail "files differ from before the install: $changed_files"
# Windows Installer keeps the keys of its own records, empty, once it has installed anything.
changed_keys=$(diff "$work/before.reg" "$work/after.reg" | grep '^[<>]' | grep -v '^[<>] *$' |
    grep -v -e '^> \[HKEY_LOCAL_MACHINE\\Software\\Classes\\Installer[]\\]' \
        -e '^> \[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer[]\\]' || true)
[ -z "$changed_keys" ] || fail "HKLM\\Software differs from before the install: $changed_keys"
echo "windows-installer: removed; every file and key of the package gone, the client's folder and the user's history as they were ($((SECONDS - started)) s)"
((failed == 0)) || { echo "windows-installer: FAILED" >&2; exit 1; }
