# The GTK executable orvex-client with the UI build embedded (tables from app/ui_assets.cmake).
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

add_executable(orvex-client app/main.cpp platform/gtk/gtk_shell.cpp platform/gtk/web_view.cpp
                            ${UI_TABLE} ${RESOURCE_TABLE})
target_link_libraries(orvex-client PRIVATE orvex_app_core orvex_platform_native PkgConfig::WEBKIT)

# Benchmarks (bench/shell/run.sh builds and runs them; not part of the default build).
add_executable(orvex-bench-serve EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/shell/serve_bench.cpp ${UI_TABLE})
target_link_libraries(orvex-bench-serve PRIVATE orvex_app_core)
add_executable(orvex-bench-bare EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/bench/shell/bare_window.cpp)
target_link_libraries(orvex-bench-bare PRIVATE PkgConfig::WEBKIT)
target_include_directories(orvex-bench-bare PRIVATE ${CMAKE_SOURCE_DIR}/src)
