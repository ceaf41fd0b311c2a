include(GNUInstallDirs)
install(TARGETS KivoDownloader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kivo-fetch RUNTIME DESTINATION ${KIVO_FETCH_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kivo-downloader.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${KIVO_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

# The package's documents: a machine-readable copyright file and the changelog, compressed as
# Debian wants it (gzip -9, no name or time stamp, so the same text gives the same bytes).
set(KIVO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kivo-downloader)
set(KIVO_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${KIVO_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${KIVO_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(kivo_changelog ALL DEPENDS ${KIVO_CHANGELOG_GZ})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${KIVO_CHANGELOG_GZ}
        DESTINATION ${KIVO_DOC_DIR})

set(CPACK_PACKAGE_NAME "kivo-downloader")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "dorvane")
set(CPACK_PACKAGE_CONTACT "dorvane <support@dorvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kivo 유튜브 다운로더: video downloads, conversions and shorts")
set(CPACK_PACKAGE_DESCRIPTION "\
Kivo looks up videos on YouTube and other video sites and downloads them as
MP4, WebM or MP3, converts them to GIF or to ProRes MOV for editing, and cuts
vertical 1080x1920 shorts from a video's most replayed moments.
.
It drives yt-dlp, ffmpeg and ffprobe, which it installs on first run into a
tool folder of its own (the download engine verified by its SHA-256 sum) and
keeps up to date. The window shows one page; a tray icon keeps the program
running when the window is closed.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
# The libraries the binary links come from dpkg-shlibdeps; xdg-open is run, not linked. The page
# is Korean: without a Hangul font every text of the window is boxes (a desktop installed in
# English has none), and without a colour emoji font its icons are.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, fonts-noto-cjk | fonts-nanum | fonts-unfonts-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
set(CPACK_STRIP_FILES ON)
include(CPack)
