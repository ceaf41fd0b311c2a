# The hicolor icons and the compiled-in default icon, all rendered from icons/icon.svg.
set(KIVO_ICON_SOURCE ${CMAKE_SOURCE_DIR}/icons/icon.svg)
set(KIVO_ICON_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(KIVO_DEFAULT_ICON_CPP ${CMAKE_BINARY_DIR}/generated/default_icon.cpp)

function(kivo_icon_rules)
  add_custom_command(
    OUTPUT ${KIVO_DEFAULT_ICON_CPP} ${KIVO_ICON_DIR}/32x32/apps/kivo-downloader.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND make_icons ${KIVO_ICON_SOURCE} ${KIVO_ICON_DIR} ${KIVO_DEFAULT_ICON_CPP}
    DEPENDS make_icons ${KIVO_ICON_SOURCE}
    COMMENT "Rendering the application icons"
    VERBATIM)
endfunction()
