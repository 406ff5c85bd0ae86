# Turns the tray icon's PNG into the byte table behind tray_icon_png().
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "// Generated from the 32 x 32 application icon; do not edit.\n#include \"app/src/desktop/tray.h\"\n\nnamespace pellan {\n\nnamespace {\nconst unsigned char png[] = {${bytes}};\n}  // namespace\n\nstd::span<const unsigned char> tray_icon_png() { return png; }\n\n}  // namespace pellan\n")
