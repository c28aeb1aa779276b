#!/usr/bin/env bash
# Makes the Windows build's dependencies (MinGW-w64, x86_64) ready in a cache folder and prints
# that folder's path on stdout (messages go to stderr):
#   qt/        Qt 6.4.2, shared: Core, Gui, Widgets, Xml, the windows platform plugin, the vista
#              style, gif/ico images, qtbase_es.qm
#   deps/      ICU 72.1 (static), libxlsxwriter 1.1.4 (static) and their headers
#   firebird/  fbclient.dll (Firebird 3.0.11 client), its import library and headers
#   recipe/    mingw64.cmake, the toolchain file the build chains to from Qt's
# The folder is named after the versions and this script's own hash, so a change here makes
# a new one. Unless --from-source is given, the archive of that folder kept beside the
# repository (../shared/windows-deps/, or ZELMA_WINDOWS_DEPS_ARCHIVE_DIR) is unpacked when its
# checksum and versions match; otherwise everything is built from Debian 12's own source
# packages, about 40 minutes on two cores.
#   ZELMA_WINDOWS_DEPS_CACHE   where cache folders live (default: build/windows-deps)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

QT_VERSION=6.4.2
FB_VERSION=3.0.11
ICU_VERSION=72.1
XLSXWRITER_VERSION=1.1.4
# The name the archive carries; its folder inside is always zelma-windows-deps/.
archive_name="zelma-windows-deps-qt${QT_VERSION}-fb${FB_VERSION}-icu${ICU_VERSION%%.*}.tar.zst"

say() { echo "windows-deps: $*" >&2; }

script_hash=$(sha256sum "$0" | cut -c1-12)
cache_root=${ZELMA_WINDOWS_DEPS_CACHE:-$repo/build/windows-deps}
name="qt${QT_VERSION}-fb${FB_VERSION}-icu${ICU_VERSION}-xlsxwriter${XLSXWRITER_VERSION}-${script_hash}"
cache="$cache_root/$name"
archive_dir=${ZELMA_WINDOWS_DEPS_ARCHIVE_DIR:-$repo/../shared/windows-deps}
# A clone made away from the workstation's checkout still finds the workstation's shared copy.
if [ -z "${ZELMA_WINDOWS_DEPS_ARCHIVE_DIR:-}" ] && [ ! -d "$archive_dir" ]; then
    archive_dir=/work/shared/windows-deps
fi

from_source=0
[ "${1:-}" = --from-source ] && from_source=1

# What a finished folder must hold; the stamp is written last.
complete() {
    [ -f "$1/.complete" ] && [ -f "$1/qt/lib/cmake/Qt6/qt.toolchain.cmake" ] &&
        [ -f "$1/firebird/bin/fbclient.dll" ] && [ -f "$1/recipe/mingw64.cmake" ]
}

# The versions the folder's own files state, against the ones above.
versions_match() {
    local dir=$1 qt icu fb
    qt=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")/\1/p' "$dir/qt/lib/cmake/Qt6/Qt6ConfigVersionImpl.cmake" \
         "$dir/qt/lib/cmake/Qt6/Qt6ConfigVersion.cmake" 2>/dev/null | head -1)
    icu=$(sed -n 's/^#define U_ICU_VERSION "\(.*\)"/\1/p' "$dir/deps/include/unicode/uvernum.h" 2>/dev/null)
    # The client library names its build: "NP-V3.0.11.33637 Firebird 3.0".
    fb=$(strings -a "$dir/firebird/bin/fbclient.dll" 2>/dev/null |
         sed -n 's/^[A-Z][A-Z]-V\([0-9.]*\) Firebird.*/\1/p' | head -1)
    if [ "$qt" != "$QT_VERSION" ] || [ "$icu" != "$ICU_VERSION" ] || [[ $fb != "$FB_VERSION".* ]]; then
        say "the archive holds Qt '$qt', ICU '$icu', Firebird '$fb';" \
            "wanted Qt $QT_VERSION, ICU $ICU_VERSION, Firebird $FB_VERSION"
        return 1
    fi
}

# Rewrites the paths Qt's and the toolchain's text files name (the folder they were built in)
# to the folder's final place, as the archive's recipe/relocate.sh does, before the folder is
# moved there: another checkout may be looking for the same folder at the same time.
relocate() {
    local dir=$1 final=$2 built_in=${3:-/opt/zelma-windows-deps}
    sed -e "s#@DEPS@#$final#g" "$dir/recipe/mingw64.cmake.in" >"$dir/recipe/mingw64.cmake"
    if [ "$built_in" != "$final" ]; then
        grep -rlI "$built_in" "$dir/qt" "$dir/deps" | while read -r f; do
            sed -i "s#$built_in#$final#g" "$f"
        done
    fi
}

finish() {
    local work=$1
    date -u +%FT%TZ >"$work/.complete"
    mkdir -p "$cache_root"
    if ! mv -T "$work" "$cache" 2>/dev/null; then
        complete "$cache" || { say "cannot move $work to $cache"; exit 1; }
        rm -rf "$work"
    fi
}

from_archive() {
    local archive="$archive_dir/$archive_name" sums="$archive_dir/SHA256SUMS" work
    if [ ! -f "$archive" ] || [ ! -f "$sums" ]; then
        say "no archive $archive_name in $archive_dir"
        return 1
    fi
    if ! (cd "$archive_dir" && grep " \*\?$archive_name\$" SHA256SUMS | sha256sum --check --status -); then
        say "the archive $archive does not match its SHA256SUMS"
        return 1
    fi
    work=$(mktemp -d "$cache_root/.unpack.XXXXXX")
    tar -I zstd -xf "$archive" -C "$work"
    if ! versions_match "$work/zelma-windows-deps"; then
        rm -rf "$work"
        return 1
    fi
    mv "$work/zelma-windows-deps" "$work/deps-folder"
    relocate "$work/deps-folder" "$cache"
    finish "$work/deps-folder"
    rmdir "$work"
    say "unpacked $archive_name (checksum and versions match) into $cache"
}

# ---- from Debian's source packages ----------------------------------------------------------
# The recipe the archive was made by (its recipe/RECIPE.txt and build-fbclient.sh), with what
# it needs beyond those written down here:
#  - packages: dpkg-dev (apt-get source), autoconf automake libtool python3, icu-devtools (ICU's
#    host tools for the cross build), firebird3.0-utils (host gpre and isql-fb for the client's
#    .epp sources), libz-mingw-w64-dev, qt6-base-dev qt6-base-dev-tools (Qt's host tools,
#    -qt-host-path /usr), qt6-translations-l10n, g++-mingw-w64-x86-64-posix;
#  - deb-src lines: a sources file of its own, the deb stanzas of the machine with
#    "Types: deb-src", removed again (and apt's lists refreshed) whatever happens;
#  - ICU's --with-cross-build wants a built ICU tree: a folder with Debian's icu-devtools in
#    bin/ and the config/icucross.mk a native configure would write stands in for one;
#  - ICU's static install leaves a stub data library (libsicudt.a); the real one is copied over;
#  - the client's autoconf checks that cannot run when cross compiling are answered up front,
#    and two MinGW guards are added to its sources (FpeControl.h, inet.cpp);
#  - fbclient is linked with SSPI trusted authentication and against mpr/version/ws2_32/ole32/
#    secur32; IdlFbInterfaces.h comes from Debian's firebird-dev of the same version.
build_from_source() {
    local prefix work src sources_file=/etc/apt/sources.list.d/zelma-windows-deps-src.sources
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    mkdir -p "$cache_root"
    work=$(mktemp -d "$cache_root/.build.XXXXXX")
    prefix="$work/out"
    src="$work/src"
    mkdir -p "$prefix/recipe" "$src"
    say "building from Debian's source packages in $work (about 40 minutes on two cores)"

    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        dpkg-dev autoconf automake libtool python3 icu-devtools firebird3.0-utils firebird-dev \
        libz-mingw-w64-dev qt6-base-dev qt6-base-dev-tools qt6-translations-l10n cmake ninja-build \
        g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 >&2

    # deb-src for the sources only: the same archives as the machine's deb lines.
    remove_sources() {
        $sudo rm -f "$sources_file"
        $sudo apt-get update -qq >&2 || true
    }
    trap remove_sources EXIT
    {
        cat /etc/apt/sources.list.d/debian.sources 2>/dev/null || true
        grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | grep -E 'debian(-security)?[ /]' |
            sed -E 's#^deb (\[[^]]*\] )?(\S+) (\S+) (.*)$#Types: deb\nURIs: \2\nSuites: \3\nComponents: \4\n#' || true
    } | sed 's/^Types: deb$/Types: deb-src/' | $sudo tee "$sources_file" >/dev/null
    $sudo apt-get update -qq >&2
    (cd "$src" && apt-get source -qq qt6-base icu libxlsxwriter firebird3.0 libtommath >&2)
    remove_sources
    trap - EXIT
    local qtsrc icusrc xlsxsrc fbsrc tomsrc
    qtsrc=$(ls -d "$src"/qt6-base-*/ | head -1)
    icusrc=$(ls -d "$src"/icu-*/ | head -1)
    xlsxsrc=$(ls -d "$src"/libxlsxwriter-*/ | head -1)
    fbsrc=$(ls -d "$src"/firebird3.0-*/ | head -1)
    tomsrc=$(ls -d "$src"/libtommath-*/ | head -1)

    cat >"$prefix/recipe/mingw64.cmake.in" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 @DEPS@/deps @DEPS@/firebird)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
    # The builds below look for the folder where it is being made.
    sed -e "s#@DEPS@#$prefix#g" "$prefix/recipe/mingw64.cmake.in" >"$prefix/recipe/mingw64.cmake"
    local toolchain="$prefix/recipe/mingw64.cmake"

    # ICU, static, data packaged into the library; Debian's host tools stand in for a native
    # build of the same version.
    local hosttools="$work/icu-hosttools"
    mkdir -p "$hosttools/bin" "$hosttools/lib" "$hosttools/config" "$hosttools/stubdata" \
        "$hosttools/tools/ctestfw"
    for tool in icupkg pkgdata genrb gencnval gencfu makeconv genbrk gensprep gendict gennorm2 \
        genccode gencmn icuinfo derb uconv; do
        for dir in /usr/bin /usr/sbin; do
            [ -x "$dir/$tool" ] && ln -sf "$dir/$tool" "$hosttools/bin/$tool" && break
        done
    done
    {
        echo "CROSS_ICU_VERSION=$ICU_VERSION"
        echo "TOOLEXEEXT="
        echo 'TOOLBINDIR=$(cross_buildroot)/bin'
        echo 'TOOLLIBDIR=$(cross_buildroot)/lib'
        echo 'INVOKE=LD_LIBRARY_PATH=$(TOOLLIBDIR):$$LD_LIBRARY_PATH'
        echo 'PKGDATA_INVOKE=LD_LIBRARY_PATH=$(TOOLLIBDIR):$$LD_LIBRARY_PATH '
    } >"$hosttools/config/icucross.mk"
    cp "$hosttools/config/icucross.mk" "$hosttools/config/icucross.inc"
    mkdir -p "$work/icubuild" && (
        cd "$work/icubuild"
        "$icusrc/source/configure" --host=x86_64-w64-mingw32 --with-cross-build="$hosttools" \
            --prefix="$prefix/deps" --enable-static --disable-shared --disable-tests \
            --disable-samples --disable-extras --disable-tools --disable-icuio --disable-layoutex \
            --with-data-packaging=static CC=x86_64-w64-mingw32-gcc-posix \
            CXX=x86_64-w64-mingw32-g++-posix >&2
        make -j2 >&2
        mkdir -p "$prefix/deps/bin"
        make install >&2
        cp lib/sicudt.a "$prefix/deps/lib/libsicudt.a"
        # The names CMake's FindICU looks for.
        cd "$prefix/deps/lib"
        ln -sf libsicudt.a libicudt.a
        ln -sf libsicuuc.a libicuuc.a
        ln -sf libsicuin.a libicuin.a
        ln -sf libsicuin.a libicui18n.a
    )

    # libxlsxwriter, static.
    cmake -S "$xlsxsrc" -B "$work/xlsxbuild" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix/deps" >&2
    ninja -C "$work/xlsxbuild" -j2 install >&2

    # Qt, shared, only what the programs use. -no-icu: the program links ICU itself;
    # tabletevent: Debian's source has no wintab; direct2d/directwrite3: the platform plugin
    # does not link with them.
    mkdir -p "$work/qtbuild" && (
        cd "$work/qtbuild"
        "$qtsrc/configure" -prefix "$prefix/qt" -xplatform win32-g++ -qt-host-path /usr -release \
            -shared -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -system-zlib \
            -qt-pcre -qt-harfbuzz -qt-libpng -no-libjpeg -no-freetype -no-fontconfig \
            -no-feature-sql -no-feature-network -no-feature-testlib -no-feature-printsupport \
            -no-feature-concurrent -no-feature-tabletevent -no-feature-androiddeployqt \
            -no-feature-direct2d -no-feature-directwrite3 -- -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >&2
        ninja -j2 >&2
        cmake --install . >&2
        mkdir -p "$prefix/qt/translations"
        cp /usr/share/qt6/translations/qtbase_es.qm "$prefix/qt/translations/"
    )

    build_fbclient "$work" "$fbsrc" "$tomsrc" "$icusrc"
    mkdir -p "$prefix/firebird/bin" "$prefix/firebird/lib" "$prefix/firebird/include"
    cp "$work/fbclean/gen/Release/firebird/bin/libfbclient.dll" "$prefix/firebird/bin/fbclient.dll"
    cp "$work/fbclean/gen/Release/firebird/lib/libfbclient.dll.a" "$prefix/firebird/lib/" 2>/dev/null ||
        cp "$work/fbclean/gen/Release/firebird/bin/libfbclient.dll.a" "$prefix/firebird/lib/"
    cp -r /usr/include/firebird "$prefix/firebird/include/"
    cp /usr/include/ibase.h /usr/include/iberror.h "$prefix/firebird/include/"

    versions_match "$prefix" || { say "the build made other versions than wanted"; exit 1; }
    relocate "$prefix" "$cache" "$prefix"
    finish "$prefix"
    rm -rf "$work"
    say "built from Debian's source packages into $cache"
}

# fbclient.dll from firebird3.0's source: the archive's recipe/build-fbclient.sh.
build_fbclient() {
    local work=$1 fbsrc=$2 tomsrc=$3 icusrc=$4 b="$1/fbclean"
    local cc=x86_64-w64-mingw32-gcc-posix cxx=x86_64-w64-mingw32-g++-posix
    rm -rf "$b"
    cp -a "$fbsrc" "$b"
    ln -sfn "$tomsrc" "$b/extern/libtommath"
    # MinGW has its own isinf; the listener's parent signal is POSIX-only.
    python3 - "$b" <<'PY'
import sys
b = sys.argv[1]
p = b + '/src/common/classes/FpeControl.h'; s = open(p).read()
s = s.replace("than you would expect\n#ifdef WIN_NT\n",
              "than you would expect\n#if defined(WIN_NT) && !defined(MINGW)\n")
open(p, 'w').write(s)
p = b + '/src/remote/inet.cpp'; s = open(p).read()
old = '\tchar *parent_pid;\n\tif (parent_pid = getenv("FB_SIGNAL_PROCESS"))\n\t{\n\t\tkill(atoi(parent_pid), SIGUSR1);\n\t}\n'
assert old in s
s = s.replace(old, '#ifndef WIN_NT\n' + old + '#endif\n'); open(p, 'w').write(s)
PY
    # Windows header names in the case the sources spell them; ICU headers only (the client
    # loads ICU at run time).
    mkdir -p "$work/shim-win" "$work/shim-icu/unicode"
    for h in Security WinSock2 Windows Winsock2 Ws2tcpip Wspiapi; do
        ln -sf "/usr/x86_64-w64-mingw32/include/${h,,}.h" "$work/shim-win/$h.h"
    done
    for d in common i18n; do ln -sf "$icusrc"/source/$d/unicode/*.h "$work/shim-icu/unicode/"; done
    (
        cd "$b"
        NOCONFIGURE=1 sh autogen.sh >/dev/null
        ./configure --host=x86_64-w64-mingw32 --build=x86_64-linux-gnu --with-builtin-tommath \
            --disable-binreloc ac_cv_file__proc_self_maps=no ac_cv_lib_icuuc_main=yes \
            CPPFLAGS="-I$work/shim-icu" CC=$cc CXX=$cxx >configure.log
        ln -sf autoconfig.auto src/include/gen/autoconfig.h
        cp /usr/include/firebird/IdlFbInterfaces.h src/include/firebird/
        # Host helpers: btyacc for the parser, gpre on an empty database for the .epp sources.
        make -C extern/btyacc CC=gcc >/dev/null
        mkdir -p temp/Release/yvalve gen/Release/firebird/bin fbgen
        echo "create database '$b/fbgen/yachts.lnk'; quit;" | ISC_USER=SYSDBA isql-fb -q
        for f in array blob; do
            ISC_USER=SYSDBA gpre -m -z -n -b "$b/fbgen/" src/yvalve/$f.epp temp/Release/yvalve/$f.cpp >/dev/null
        done
        make -C extern/libtommath -f makefile CC=$cc AR=x86_64-w64-mingw32-ar \
            RANLIB=x86_64-w64-mingw32-ranlib libtommath.a >/dev/null
        cp extern/libtommath/libtommath.a gen/Release/firebird/bin/
        local flags=(TARGET=Release "GLOB_OPTIONS=-I$work/shim-icu -I$work/shim-win -DAMD64 -msse4.2 -Ulint"
                     CXXFLAGS=-std=gnu++11 "LINK_FIREBIRD_SYMBOLS=$b/builds/win32/defs/firebird.def")
        cd gen
        make "${flags[@]}" updateBuildNum >/dev/null
        make -j2 "${flags[@]}" "$b/temp/Release/auth/trusted/AuthSspi.o" >/dev/null
        make -j2 "${flags[@]}" \
            "Remote_Client_Objects=\$(Remote_Common) \$(Remote_Client) $b/temp/Release/auth/trusted/AuthSspi.o" \
            "SO_LINK_LIBS=-mthreads -lmpr -lversion -lws2_32 -lole32 -lsecur32" yvalve >make.log 2>&1 ||
            { tail -30 make.log >&2; exit 1; }
    )
}

# ---------------------------------------------------------------------------------------------
if complete "$cache"; then
    say "using $cache"
elif ((from_source)); then
    build_from_source
else
    mkdir -p "$cache_root"
    from_archive || build_from_source
fi
echo "$cache"
