# Writes a C++ file that defines `std::string_view qy::SYMBOL()` holding the bytes of INPUT.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#include <string_view>\nnamespace qy {\nstatic const char k_data[] = {${bytes} 0};\nstd::string_view ${SYMBOL}() { return {k_data, sizeof(k_data) - 1}; }\n}  // namespace qy\n")
