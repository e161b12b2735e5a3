# The tray icon (drawn by ui/tools/draw-logos.mjs) is built into the shell as the bytes
# of its PNG file, in a source generated here.
set(kestrova_tray_icon ${CMAKE_CURRENT_LIST_DIR}/tray_icon.png)
set(kestrova_tray_icon_out ${CMAKE_CURRENT_BINARY_DIR}/generated/tray_icon.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kestrova_tray_icon})
file(READ ${kestrova_tray_icon} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
set(text "// Generated from src/desktop/icons/tray_icon.png by src/desktop/icons/icons.cmake.\n")
string(APPEND text "#include \"src/desktop/tray.h\"\n\nnamespace kestrova {\n\nnamespace {\n")
string(APPEND text "constexpr std::uint8_t TRAY_ICON[] = {${bytes}};\n}  // namespace\n\n")
string(APPEND text "std::span<const std::uint8_t> tray_icon_png() { return TRAY_ICON; }\n\n}  // namespace kestrova\n")
# Written through a copy so that the source changes only when the icon does.
file(WRITE ${kestrova_tray_icon_out}.tmp "${text}")
configure_file(${kestrova_tray_icon_out}.tmp ${kestrova_tray_icon_out} COPYONLY)
target_sources(kestrova_desktop PRIVATE ${kestrova_tray_icon_out})
