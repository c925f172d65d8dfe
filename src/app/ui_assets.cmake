# The embedded tables both executables carry: the UI build (built first when any UI source changed)
# and the shell's own resources (icon, the page half of the bridge).
set(ORVEX_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
if(ORVEX_UI_DIST)
  set(UI_DIST ${ORVEX_UI_DIST})
  file(GLOB_RECURSE UI_INPUTS CONFIGURE_DEPENDS ${ORVEX_UI_DIST}/*)
else()
  set(UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
  file(GLOB_RECURSE UI_SOURCES CONFIGURE_DEPENDS
       ${ORVEX_UI_DIR}/foundation/* ${ORVEX_UI_DIR}/player/* ${ORVEX_UI_DIR}/worker/*
       ${ORVEX_UI_DIR}/public/* ${ORVEX_UI_DIR}/pages/* ${ORVEX_UI_DIR}/tools/*
       ${ORVEX_UI_DIR}/*.ts ${ORVEX_UI_DIR}/*.html)
  # Tests do not change what the build produces.
  list(FILTER UI_SOURCES EXCLUDE REGEX "(\\.test\\.tsx?$|/node_modules/|/dist/)")
  set(UI_STAMP ${CMAKE_BINARY_DIR}/ui-dist.stamp)
  # What the build takes from the cache: rewritten only when it changes, so a changed origin or
  # gateway host rebuilds the UI.
  set(UI_ENV ${CMAKE_BINARY_DIR}/ui-dist.env)
  file(CONFIGURE OUTPUT ${UI_ENV} CONTENT
       "${ORVEX_SERVICE_ORIGIN}\n${ORVEX_VERSION}\n${ORVEX_PAY_GATEWAY_HOSTS}\n")
  add_custom_command(
    OUTPUT ${UI_STAMP}
    COMMAND ${CMAKE_COMMAND} -E env VITE_ORVEX_SERVICE_ORIGIN=${ORVEX_SERVICE_ORIGIN}
            VITE_ORVEX_VERSION=${ORVEX_VERSION} VITE_ORVEX_PAY_GATEWAY_HOSTS=${ORVEX_PAY_GATEWAY_HOSTS}
            npx vite build --outDir ${UI_DIST} --emptyOutDir --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${UI_STAMP}
    WORKING_DIRECTORY ${ORVEX_UI_DIR}
    DEPENDS ${UI_SOURCES} ${UI_ENV} ${ORVEX_UI_DIR}/package.json ${ORVEX_UI_DIR}/package-lock.json
    COMMENT "Building the UI (vite)"
    VERBATIM)
  set(UI_INPUTS ${UI_STAMP})
endif()

set(UI_TABLE ${ORVEX_GENERATED_DIR}/ui_assets.cpp)
set(BRIDGE_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/bridge/page_bridge.js)
add_custom_command(
  OUTPUT ${UI_TABLE}
  COMMAND orvex-embed --input ${UI_DIST} --global-script ${BRIDGE_SCRIPT} --symbol ui_assets --output ${UI_TABLE}
  DEPENDS orvex-embed ${UI_INPUTS} ${BRIDGE_SCRIPT}
  COMMENT "Embedding the UI build"
  VERBATIM)

set(RESOURCE_TABLE ${ORVEX_GENERATED_DIR}/app_resources.cpp)
set(APP_ICON ${CMAKE_CURRENT_SOURCE_DIR}/app/resources/icon.png)
add_custom_command(
  OUTPUT ${RESOURCE_TABLE}
  COMMAND orvex-embed --file /icon.png=${APP_ICON} --file /bridge.js=${BRIDGE_SCRIPT}
          --symbol app_resources --output ${RESOURCE_TABLE}
  DEPENDS orvex-embed ${APP_ICON} ${BRIDGE_SCRIPT}
  VERBATIM)

# Each embedded table defines the same internal names, so none shares a unity batch.
set_source_files_properties(${UI_TABLE} ${RESOURCE_TABLE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
