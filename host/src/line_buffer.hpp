// Splits a byte stream into "\n"-terminated lines (a "\r" before the "\n" is dropped).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qyhost {

class LineBuffer {
public:
    // Adds bytes and returns the lines they complete, without their terminators.
    std::vector<std::string> push(std::string_view bytes);
    // What is left after the last "\n" (a final line without its terminator), emptied.
    std::string take_rest();

private:
    std::string pending_;
};

}  // namespace qyhost
