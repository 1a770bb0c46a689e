# The front end: npm packages installed by `npm ci` against the committed
# lock, the TypeScript bundled by esbuild into <build>/web/dist and
# type-checked by tsc, then every file of the bundle (with the lens pages,
# which stay plain files of web/) compressed with brotli into a generated
# source of the library. Sets QIVO_EMBEDDED_CPP and QIVO_WEB_DIST.
find_program(QIVO_NODE NAMES node nodejs REQUIRED)
find_program(QIVO_NPM npm REQUIRED)

set(QIVO_WEB_DIR ${CMAKE_CURRENT_SOURCE_DIR}/web)
set(QIVO_WEB_DIST ${CMAKE_CURRENT_BINARY_DIR}/web/dist)
set(QIVO_WEB_NPM_STAMP ${CMAKE_CURRENT_BINARY_DIR}/web/npm-ci.stamp)
set(QIVO_WEB_BUILT_STAMP ${CMAKE_CURRENT_BINARY_DIR}/web/bundle.stamp)
set(QIVO_WEB_LENS_PAGES ${QIVO_WEB_DIR}/lens.html ${QIVO_WEB_DIR}/lens-view.html)

# Runs at every build; installs only when the lock changed.
add_custom_target(qivo_web_npm
  COMMAND ${CMAKE_COMMAND} -DNPM=${QIVO_NPM} -DWEB=${QIVO_WEB_DIR} -DSTAMP=${QIVO_WEB_NPM_STAMP}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/NpmCi.cmake
  BYPRODUCTS ${QIVO_WEB_NPM_STAMP}
  COMMENT "Checking the front end's npm packages"
  VERBATIM)

file(GLOB_RECURSE QIVO_WEB_SOURCES CONFIGURE_DEPENDS ${QIVO_WEB_DIR}/src/* ${QIVO_WEB_DIR}/static/*)
add_custom_command(
  OUTPUT ${QIVO_WEB_BUILT_STAMP}
  COMMAND ${QIVO_NODE} ${QIVO_WEB_DIR}/build.mjs --out ${QIVO_WEB_DIST}
  COMMAND ${QIVO_NODE} ${QIVO_WEB_DIR}/node_modules/typescript/bin/tsc --noEmit -p ${QIVO_WEB_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${QIVO_WEB_BUILT_STAMP}
  DEPENDS ${QIVO_WEB_SOURCES} ${QIVO_WEB_DIR}/build.mjs ${QIVO_WEB_DIR}/tsconfig.json ${QIVO_WEB_NPM_STAMP}
          qivo_web_npm
  WORKING_DIRECTORY ${QIVO_WEB_DIR}
  COMMENT "Bundling and type-checking the front end"
  VERBATIM)

add_executable(qivo_embed_assets tools/embed_assets.cpp)
target_link_libraries(qivo_embed_assets PRIVATE PkgConfig::BROTLI)
qivo_warnings(qivo_embed_assets)
set(QIVO_EMBEDDED_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets_data.cpp)
add_custom_command(
  OUTPUT ${QIVO_EMBEDDED_CPP}
  COMMAND qivo_embed_assets ${QIVO_EMBEDDED_CPP} ${QIVO_WEB_DIST} ${QIVO_WEB_DIST}
          --root ${QIVO_WEB_DIR} ${QIVO_WEB_LENS_PAGES}
  DEPENDS qivo_embed_assets ${QIVO_WEB_BUILT_STAMP} ${QIVO_WEB_LENS_PAGES}
  COMMENT "Embedding the front end"
  VERBATIM)
