# Windows: the version resource in each program, and beside the programs the libraries they
# load: on Windows (windows preset) through windeployqt and the Firebird installed with the
# ERP; cross-built here (windows-cross) from a list, since there is no windeployqt.
# Their texts: the installer takes its manufacturer from CompanyName.
set(ZELMA_COMPANY "Zelma")
set(ZELMA_COPYRIGHT "© 2026 Zelma")
set(ZELMA_PROGRAM_DESCRIPTIONS
    "zelma=Zelma - Diferencias de inventario"
    "zelma-cli=Zelma - Diferencias de inventario desde la línea de comandos"
    "replication-server=Zelma - Servidor de replicación para pruebas")
foreach(entry ${ZELMA_PROGRAM_DESCRIPTIONS})
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${entry}")
    set(ZELMA_RC_PROGRAM ${CMAKE_MATCH_1})
    set(ZELMA_RC_DESCRIPTION ${CMAKE_MATCH_2})
    if(NOT TARGET ${ZELMA_RC_PROGRAM})
        continue()
    endif()
    # The window's program carries the icon; Qt's window class takes the one named IDI_ICON1.
    set(ZELMA_RC_ICON "")
    set(icon ${CMAKE_SOURCE_DIR}/src/app/icons/zelma.ico)
    if(ZELMA_RC_PROGRAM STREQUAL "zelma")
        set(ZELMA_RC_ICON "IDI_ICON1 ICON \"${icon}\"")
    endif()
    configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in
                   ${CMAKE_BINARY_DIR}/${ZELMA_RC_PROGRAM}.rc @ONLY)
    set_source_files_properties(${CMAKE_BINARY_DIR}/${ZELMA_RC_PROGRAM}.rc PROPERTIES OBJECT_DEPENDS ${icon})
    target_sources(${ZELMA_RC_PROGRAM} PRIVATE ${CMAKE_BINARY_DIR}/${ZELMA_RC_PROGRAM}.rc)
endforeach()
if(TARGET replication-server)
    # One run folder for all three programs.
    set_target_properties(replication-server PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()
if(TARGET zelma)
    # A window program: no console beside it.
    set_target_properties(zelma PROPERTIES WIN32_EXECUTABLE ON)
endif()

if(NOT CMAKE_CROSSCOMPILING)
    if(TARGET zelma)
        find_program(WINDEPLOYQT NAMES windeployqt windeployqt6 windeployqt-qt6
                     HINTS ${QT6_INSTALL_PREFIX}/bin REQUIRED)
        find_file(FBCLIENT_DLL fbclient.dll HINTS ${FIREBIRD_DIR} ${FIREBIRD_DIR}/bin REQUIRED)
        add_custom_command(TARGET zelma POST_BUILD
            COMMAND ${WINDEPLOYQT} --no-translations --no-system-d3d-compiler $<TARGET_FILE:zelma>
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${FBCLIENT_DLL} $<TARGET_FILE_DIR:zelma>
            COMMENT "Qt libraries and fbclient.dll beside zelma.exe"
            VERBATIM)
    endif()
    return()
endif()

# The run folder, build/windows-cross/bin: every library the programs import or load, by name.
# scripts/windows-dlls.sh checks it against the programs' import tables.
set(run_folder ${CMAKE_BINARY_DIR}/bin)
set(qt_dir ${QT6_INSTALL_PREFIX})
# Relative to the run folder = where each one comes from.
set(ZELMA_RUN_FOLDER_FILES
    "Qt6Core.dll=${qt_dir}/bin/Qt6Core.dll"
    "Qt6Gui.dll=${qt_dir}/bin/Qt6Gui.dll"
    "Qt6Widgets.dll=${qt_dir}/bin/Qt6Widgets.dll"
    "Qt6Xml.dll=${qt_dir}/bin/Qt6Xml.dll"
    # Qt loads these by folder name beside the program: the window system and the style.
    "platforms/qwindows.dll=${qt_dir}/plugins/platforms/qwindows.dll"
    "styles/qwindowsvistastyle.dll=${qt_dir}/plugins/styles/qwindowsvistastyle.dll"
    "imageformats/qico.dll=${qt_dir}/plugins/imageformats/qico.dll"
    # The programs load it when they first need the database (db/FirebirdClient.cpp).
    "fbclient.dll=${FIREBIRD_DIR}/bin/fbclient.dll")
# The client's message texts: without them its own errors read "can't format message".
find_file(ZELMA_FIREBIRD_MSG firebird.msg
    PATHS /usr/lib/x86_64-linux-gnu/firebird/3.0 /usr/share/firebird/3.0 NO_CMAKE_FIND_ROOT_PATH)
if(ZELMA_FIREBIRD_MSG)
    list(APPEND ZELMA_RUN_FOLDER_FILES "firebird.msg=${ZELMA_FIREBIRD_MSG}")
endif()
# The compiler's own runtime and zlib, as the compiler finds them.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(path "${path}" REALPATH)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} knows no ${runtime}")
    endif()
    list(APPEND ZELMA_RUN_FOLDER_FILES "${runtime}=${path}")
endforeach()

set(copied)
foreach(entry ${ZELMA_RUN_FOLDER_FILES})
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${entry}")
    set(target_path ${run_folder}/${CMAKE_MATCH_1})
    set(source_path ${CMAKE_MATCH_2})
    if(NOT EXISTS "${source_path}")
        message(FATAL_ERROR "The run folder's ${CMAKE_MATCH_1} is missing: ${source_path}")
    endif()
    add_custom_command(OUTPUT ${target_path}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source_path} ${target_path}
        DEPENDS ${source_path} VERBATIM)
    list(APPEND copied ${target_path})
endforeach()
add_custom_target(run_folder ALL DEPENDS ${copied})
