# Windows: the version resource in each program, and beside the window its Qt libraries
# (windeployqt) and the Firebird client library of the Firebird installed with the ERP.
configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_BINARY_DIR}/version.rc @ONLY)
foreach(program zelma zelma-cli replication-server)
    if(TARGET ${program})
        target_sources(${program} PRIVATE ${CMAKE_BINARY_DIR}/version.rc)
    endif()
endforeach()

if(TARGET zelma)
    # A window program: no console beside it.
    set_target_properties(zelma PROPERTIES WIN32_EXECUTABLE ON)
    find_program(WINDEPLOYQT NAMES windeployqt windeployqt6 windeployqt-qt6
                 HINTS ${QT6_INSTALL_PREFIX}/bin REQUIRED)
    find_file(FBCLIENT_DLL fbclient.dll HINTS ${FIREBIRD_DIR} ${FIREBIRD_DIR}/bin REQUIRED)
    add_custom_command(TARGET zelma POST_BUILD
        COMMAND ${WINDEPLOYQT} --no-translations --no-system-d3d-compiler $<TARGET_FILE:zelma>
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${FBCLIENT_DLL} $<TARGET_FILE_DIR:zelma>
        COMMENT "Qt libraries and fbclient.dll beside zelma.exe"
        VERBATIM)
endif()
