# The embedded page set: a build-time tool compresses the local pages with Brotli into a
# generated source in the build tree, which goes into kestrova_core with the lookup in
# src/core/assets.cpp. The pages come from ui/dist, which scripts/build makes (npm run build in
# ui/); without it only ui/index.html is embedded, a page without its script.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

add_executable(kestrova_embed_assets ${CMAKE_SOURCE_DIR}/src/tools/embed_assets.cpp)
target_link_libraries(kestrova_embed_assets PRIVATE PkgConfig::BROTLI kestrova_warnings)

# Globbed with CONFIGURE_DEPENDS so that a new or removed page (or ui/dist appearing)
# reconfigures, and a changed one regenerates the table.
file(GLOB_RECURSE kestrova_dist_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/dist/*)
set(kestrova_assets_cpp ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
if(kestrova_dist_pages)
  set(kestrova_assets_root ${CMAKE_SOURCE_DIR}/ui/dist)
  set(kestrova_assets_inputs ${kestrova_dist_pages})
  set(kestrova_assets_files)
else()
  set(kestrova_assets_root ${CMAKE_SOURCE_DIR}/ui)
  set(kestrova_assets_inputs ${CMAKE_SOURCE_DIR}/ui/index.html)
  set(kestrova_assets_files index.html)
endif()

add_custom_command(
  OUTPUT ${kestrova_assets_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND kestrova_embed_assets ${kestrova_assets_cpp} ${kestrova_assets_root} ${kestrova_assets_files}
  DEPENDS kestrova_embed_assets ${kestrova_assets_inputs}
  COMMENT "Embedding the local pages"
  VERBATIM)

target_sources(kestrova_core PRIVATE ${kestrova_assets_cpp})
target_link_libraries(kestrova_core PRIVATE PkgConfig::BROTLI)
