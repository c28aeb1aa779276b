# Toolchain of the windows-cross preset: MinGW-w64 against the dependency cache that
# scripts/windows-deps.sh makes ready (or the one ZELMA_WINDOWS_DEPS names), through the Qt
# build's own toolchain file, which chains to the cache's mingw64.cmake.
# Toolchain files are read again for every check CMake compiles; the environment carries the
# folder to those reads.
if(ZELMA_WINDOWS_DEPS AND EXISTS "${ZELMA_WINDOWS_DEPS}/recipe/mingw64.cmake")
    set(ENV{ZELMA_WINDOWS_DEPS} "${ZELMA_WINDOWS_DEPS}")
elseif(NOT DEFINED ENV{ZELMA_WINDOWS_DEPS} OR "$ENV{ZELMA_WINDOWS_DEPS}" STREQUAL "")
    execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps.sh
        OUTPUT_VARIABLE deps OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "scripts/windows-deps.sh could not make the Windows dependencies ready")
    endif()
    set(ENV{ZELMA_WINDOWS_DEPS} "${deps}")
endif()
set(ZELMA_WINDOWS_DEPS "$ENV{ZELMA_WINDOWS_DEPS}" CACHE PATH "The Windows dependency cache")
set(QT_CHAINLOAD_TOOLCHAIN_FILE "$ENV{ZELMA_WINDOWS_DEPS}/recipe/mingw64.cmake")
# libxlsxwriter's .pc file, not the machine's.
set(ENV{PKG_CONFIG_LIBDIR} "$ENV{ZELMA_WINDOWS_DEPS}/deps/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
include("$ENV{ZELMA_WINDOWS_DEPS}/qt/lib/cmake/Qt6/qt.toolchain.cmake")
