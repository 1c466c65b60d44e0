# Script mode: turn IN into a C++ source defining SYMBOL as a string_view.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('[^']+',){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}
"#include <string_view>\n"
"namespace dravenly::resources {\n"
"static const char kData[] = {${bytes} 0};\n"
"extern const std::string_view ${SYMBOL};\n"
"const std::string_view ${SYMBOL}(kData, ${byte_count});\n"
"}\n")
