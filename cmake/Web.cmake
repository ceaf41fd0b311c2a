# Builds the page (web/) with npm and embeds the result. The page is rebuilt when any of its
# sources changes; npm ci runs again when the lock file changes.
# npm runs on the Node.js that scripts/setup chose: build/node/bin, first on npm's PATH, holds the
# pinned one when the node on PATH is too old and is absent otherwise. npm is looked up when it
# runs, so a later set-up's choice holds without configuring again.
set(KIVO_NODE_BIN ${CMAKE_SOURCE_DIR}/build/node/bin)
find_program(KIVO_NPM npm HINTS ${KIVO_NODE_BIN} NO_CACHE REQUIRED)
set(KIVO_NPM_RUN ${CMAKE_COMMAND} -E env --modify PATH=path_list_prepend:${KIVO_NODE_BIN} -- npm)
set(KIVO_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(KIVO_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(KIVO_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)

function(kivo_web_rules)
  file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS
       ${KIVO_WEB_DIR}/src/*.js ${KIVO_WEB_DIR}/src/*.jsx ${KIVO_WEB_DIR}/src/*.css
       ${KIVO_WEB_DIR}/public/*)
  set(npm_stamp ${CMAKE_BINARY_DIR}/web-npm-ci.stamp)
  add_custom_command(
    OUTPUT ${npm_stamp}
    COMMAND ${CMAKE_COMMAND} "-DNPM_RUN=${KIVO_NPM_RUN}" -DWEB_DIR=${KIVO_WEB_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/npm-ci.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${npm_stamp}
    DEPENDS ${KIVO_WEB_DIR}/package-lock.json ${KIVO_WEB_DIR}/package.json
    COMMENT "Installing the page's npm packages"
    VERBATIM)
  set(dist_stamp ${CMAKE_BINARY_DIR}/web-dist.stamp)
  add_custom_command(
    OUTPUT ${dist_stamp}
    COMMAND ${CMAKE_COMMAND} -E env KIVO_VERSION=${PROJECT_VERSION}
            ${KIVO_NPM_RUN} run --silent build -- --outDir ${KIVO_DIST_DIR} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${dist_stamp}
    WORKING_DIRECTORY ${KIVO_WEB_DIR}
    DEPENDS ${npm_stamp} ${web_sources} ${KIVO_WEB_DIR}/index.html ${KIVO_WEB_DIR}/vite.config.js
    COMMENT "Building the page"
    VERBATIM)
  add_custom_command(
    OUTPUT ${KIVO_ASSETS_CPP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND embed_assets ${KIVO_DIST_DIR} ${KIVO_ASSETS_CPP}
    DEPENDS embed_assets ${dist_stamp}
    COMMENT "Embedding the page"
    VERBATIM)
endfunction()
