/*
 * Accumulates bytes across push calls in pending_ and returns every line they complete; whatever
 * follows the last newline waits there for more bytes or for take_rest.
 */
#include "line_buffer.hpp"

namespace qyhost {

std::vector<std::string> LineBuffer::push(std::string_view bytes) {
    std::vector<std::string> lines;
    pending_.append(bytes);
    std::size_t start = 0;
    for (auto nl = pending_.find('\n', start); nl != std::string::npos; nl = pending_.find('\n', start)) {
        auto end = nl;
        if (end > start && pending_[end - 1] == '\r') --end;
        lines.emplace_back(pending_, start, end - start);
        start = nl + 1;
    }
    // Consumed lines are cut off once, after the scan, so the search offsets stay valid inside the
    // loop.
    pending_.erase(0, start);
    return lines;
}

std::string LineBuffer::take_rest() {
    std::string rest;
    rest.swap(pending_);
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    return rest;
}

}  // namespace qyhost
