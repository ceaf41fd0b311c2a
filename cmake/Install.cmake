include(GNUInstallDirs)
install(TARGETS KivoDownloader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kivo-downloader.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${KIVO_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

set(CPACK_PACKAGE_NAME "kivo-downloader")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "dorvane")
set(CPACK_PACKAGE_CONTACT "dorvane <support@dorvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kivo 유튜브 다운로더: video downloads, conversions and shorts")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libgtk-3-0, libwebkit2gtk-4.1-0, libayatana-appindicator3-1, libnotify4, libcurl4, libarchive13, libre2-9, libbrotli1, libfmt9, libssl3, xdg-utils")
include(CPack)
