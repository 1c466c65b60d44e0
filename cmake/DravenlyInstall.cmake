# Installing and packaging: `cmake --install build --prefix P` and
# `cpack -G DEB` from the build folder.
#
# The layout is fixed relative to the prefix because the programs find their
# private files from their own location (ProgramFolderOf and CatalogFolderOf
# in src/platform): bin/ for the programs, libexec/dravenly/ for what a build
# folder keeps beside them, share/locale for the catalogs. The private folder
# is under libexec, not lib: nothing in it is for the dynamic loader, and
# under lib CPack would give the package ldconfig calls it has no use for. Only what a user
# runs is installed: no tests, benchmarks, fuzzers or the Skype peer.

# Folders the install makes are the owner's alone to change, whatever the
# installing user's umask: the program loads code from its private folder.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(DRAVENLY_INSTALL_BIN_DIR bin)
set(DRAVENLY_INSTALL_PRIVATE_DIR libexec/dravenly)
set(DRAVENLY_INSTALL_LOCALE_DIR share/locale)
set(DRAVENLY_INSTALL_DOC_DIR share/doc/dravenly)
set(DRAVENLY_APPSTREAM_ID net.dravenly.Dravenly)
# The date of this version's release, for the AppStream and Debian changelogs;
# moves with the version in project().
set(DRAVENLY_RELEASE_DATE 2026-12-13)
set(DRAVENLY_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 00:00:00 +0000")

set(install_staging ${CMAKE_BINARY_DIR}/install-files)
find_program(DRAVENLY_GZIP gzip REQUIRED)

# Manual pages and the changelog are installed compressed (-n: no name or
# time stamp inside, so the same sources give the same file).
function(dravenly_gzip_configured source name)
  configure_file(${source} ${install_staging}/${name} @ONLY)
  execute_process(COMMAND ${DRAVENLY_GZIP} -9nf ${install_staging}/${name} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
set(VERSION ${PROJECT_VERSION})
dravenly_gzip_configured(${PROJECT_SOURCE_DIR}/man/dravenly.1 dravenly.1)
dravenly_gzip_configured(${PROJECT_SOURCE_DIR}/man/dravenlyctl.1 dravenlyctl.1)
dravenly_gzip_configured(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in changelog)
configure_file(${PROJECT_SOURCE_DIR}/resources/desktop/${DRAVENLY_APPSTREAM_ID}.metainfo.xml.in
               ${install_staging}/${DRAVENLY_APPSTREAM_ID}.metainfo.xml @ONLY)

install(TARGETS dravenly dravenlyctl RUNTIME DESTINATION ${DRAVENLY_INSTALL_BIN_DIR})
# Loaded with dlopen or injected, never linked: plain data to the loader.
install(TARGETS ravhook tz_wmf LIBRARY DESTINATION ${DRAVENLY_INSTALL_PRIVATE_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${PROJECT_SOURCE_DIR}/resources/audio/RecPulse.wav DESTINATION ${DRAVENLY_INSTALL_PRIVATE_DIR}/audio)
file(GLOB bitmaps ${PROJECT_SOURCE_DIR}/resources/bitmaps/*.xpm)
install(FILES ${bitmaps} DESTINATION ${DRAVENLY_INSTALL_PRIVATE_DIR}/bitmaps)
install(DIRECTORY ${DRAVENLY_BIN_DIR}/locale/ DESTINATION ${DRAVENLY_INSTALL_LOCALE_DIR}
        FILES_MATCHING PATTERN "*.mo")

install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/dravenly.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/png/${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME dravenly.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/dravenly.desktop DESTINATION share/applications)
install(FILES ${install_staging}/${DRAVENLY_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${install_staging}/dravenly.1.gz ${install_staging}/dravenlyctl.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${install_staging}/changelog.gz
        DESTINATION ${DRAVENLY_INSTALL_DOC_DIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dravenly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tazmeer)
set(CPACK_PACKAGE_CONTACT "Dravenly support <support@dravenly.net>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Dravenly support <support@dravenly.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "call recorder for the Skype desktop client")
# The synopsis comes from the summary above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Dravenly attaches to the Skype desktop client on the X11 display, follows
every call from ringing to finished, records both sides as MP3, WAV or
Windows Media Audio and files each call with its facts and notes in the
Documents folder. The Call Details window and its tray icon show the call
and its recording; dravenlyctl reads the settings and calls and can record
without windows.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.dravenly.net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only the files above: no source package, no other project's install rules.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
