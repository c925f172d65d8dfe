# The Windows executable orvex-client.exe (WebView2 shell, embedded UI from app/ui_assets.cmake,
# icon group, manifest and version block), written to the top of the build folder with
# WebView2Loader.dll beside it.
set(ORVEX_WEBVIEW2_SDK "" CACHE PATH "The WebView2 SDK's native folder (include/, x64/)")
if(NOT EXISTS "${ORVEX_WEBVIEW2_SDK}/include/WebView2.h" OR NOT EXISTS "${ORVEX_WEBVIEW2_SDK}/x64/WebView2Loader.dll")
  message(FATAL_ERROR "ORVEX_WEBVIEW2_SDK must name the WebView2 SDK's native folder (scripts/setup-windows.sh restores it)")
endif()
find_program(ORVEX_IMAGEMAGICK NAMES convert-im6.q16 convert REQUIRED)
find_program(ORVEX_ICOTOOL icotool REQUIRED)

# The icon group: PNG images at the sizes the shell, the task bar and Explorer ask for.
set(ICON_DIR ${ORVEX_GENERATED_DIR}/icon)
set(ORVEX_WINDOWS_ICON ${ICON_DIR}/orvex-client.ico)
set(icon_images)
foreach(size 16 24 32 48 64 256)
  set(image ${ICON_DIR}/icon-${size}.png)
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}
    COMMAND ${ORVEX_IMAGEMAGICK} ${APP_ICON} -resize ${size}x${size} -depth 8 PNG32:${image}
    DEPENDS ${APP_ICON}
    VERBATIM)
  list(APPEND icon_images --raw=${image})
  list(APPEND icon_files ${image})
endforeach()
add_custom_command(
  OUTPUT ${ORVEX_WINDOWS_ICON}
  COMMAND ${ORVEX_ICOTOOL} -c -o ${ORVEX_WINDOWS_ICON} ${icon_images}
  DEPENDS ${icon_files}
  VERBATIM)

string(REPLACE "." "," ORVEX_WINDOWS_VERSION_COMMAS "${ORVEX_VERSION},0")
set(ORVEX_WINDOWS_FILE_VERSION "${ORVEX_VERSION}.0")
set(ORVEX_WINDOWS_MANIFEST ${ORVEX_GENERATED_DIR}/orvex-client.manifest)
configure_file(app/resources/windows/orvex-client.manifest ${ORVEX_WINDOWS_MANIFEST} @ONLY)
set(RESOURCE_SCRIPT ${ORVEX_GENERATED_DIR}/orvex-client.rc)
configure_file(app/resources/windows/orvex-client.rc.in ${RESOURCE_SCRIPT} @ONLY)
set_source_files_properties(${RESOURCE_SCRIPT} PROPERTIES OBJECT_DEPENDS "${ORVEX_WINDOWS_ICON};${ORVEX_WINDOWS_MANIFEST}")
# UTF-8 strings in the version block.
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")

add_executable(orvex-client WIN32 app/main.cpp platform/windows/windows_shell.cpp ${UI_TABLE} ${RESOURCE_TABLE}
                                  ${RESOURCE_SCRIPT})
# The SDK's header names EventToken.h as Windows spells it; MinGW's file is eventtoken.h.
set(WEBVIEW2_COMPAT ${ORVEX_GENERATED_DIR}/webview2-compat)
file(CONFIGURE OUTPUT ${WEBVIEW2_COMPAT}/EventToken.h CONTENT "#include <eventtoken.h>\n")
target_include_directories(orvex-client SYSTEM PRIVATE ${ORVEX_WEBVIEW2_SDK}/include ${WEBVIEW2_COMPAT})
# The runtime version the SDK was made for: the oldest runtime the environment accepts.
file(STRINGS ${ORVEX_WEBVIEW2_SDK}/include/WebView2EnvironmentOptions.h target_line
     REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX MATCH "[0-9.]+" webview2_target "${target_line}")
target_compile_definitions(orvex-client PRIVATE ORVEX_WEBVIEW2_TARGET_VERSION=L"${webview2_target}")
target_link_libraries(orvex-client PRIVATE orvex_app_core orvex_platform_native ole32 shlwapi user32)
set_target_properties(orvex-client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_custom_command(TARGET orvex-client POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ORVEX_WEBVIEW2_SDK}/x64/WebView2Loader.dll
                           ${CMAKE_BINARY_DIR}/WebView2Loader.dll
                   VERBATIM)
