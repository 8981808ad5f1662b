/*
 * Serves the embedded page files by request path. The path loses any query or fragment, and an
 * empty path or "/" becomes "/index.html". It is then found by binary search in the path-sorted
 * table and Brotli-decompressed into a fresh string, whose content type comes from the file
 * extension.
 */
#include "assets.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace qyhost {

std::string_view mime_type_for(std::string_view path) {
    struct Entry {
        std::string_view ext, mime;
    };
    static constexpr Entry k_types[] = {
        {".html", "text/html"}, {".js", "text/javascript"},
        {".mjs", "text/javascript"}, {".css", "text/css"},
        {".svg", "image/svg+xml"}, {".png", "image/png"}, {".ico", "image/x-icon"},
        {".json", "application/json"}, {".woff2", "font/woff2"}, {".woff", "font/woff"},
        {".ttf", "font/ttf"}, {".txt", "text/plain"}, {".wasm", "application/wasm"},
    };
    // Only the last path segment is searched for a dot, so "/a.b/file" has no extension and falls
    // back to application/octet-stream.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext;
        // The extension, dot included, is lowercased in ASCII only, so "/LOGO.PNG" matches ".png".
        for (char c : name.substr(dot)) ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        for (const auto& e : k_types)
            if (e.ext == ext) return e.mime;
    }
    return "application/octet-stream";
}

std::optional<ServedAsset> find_asset(std::span<const EmbeddedAsset> table, std::string_view request_path) {
    auto cut = request_path.find_first_of("?#");
    if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
    if (request_path.empty() || request_path == "/") request_path = "/index.html";
    // lower_bound needs the table sorted by path; the equality test after it rejects the next
    // larger path when there is no exact match.
    auto it = std::lower_bound(table.begin(), table.end(), request_path,
                               [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    if (it == table.end() || it->path != request_path) return std::nullopt;

    ServedAsset out{std::string(it->size, '\0'), mime_type_for(it->path)};
    std::size_t decoded = it->size;
    auto rc = BrotliDecoderDecompress(it->stored_size, it->data, &decoded,
                                      reinterpret_cast<std::uint8_t*>(out.bytes.data()));
    // A failed decode, or one shorter than the recorded size, is treated as no asset at all rather
    // than served in part.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->size) return std::nullopt;
    return out;
}

}  // namespace qyhost
