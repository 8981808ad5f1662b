// The page's files, stored Brotli-compressed in the executable (a generated source) and
// served decompressed from the host's URI scheme.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qyhost {

struct EmbeddedAsset {
    std::string_view path;  // request path with its leading "/"
    const unsigned char* data;
    std::size_t stored_size;  // compressed
    std::size_t size;         // served
};

// The generated table, sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

struct ServedAsset {
    std::string bytes;
    std::string_view mime;
};

// The asset for a request path ("/" is "/index.html"; a query or fragment is ignored), or
// nullopt when there is none or it does not decompress to its recorded size.
std::optional<ServedAsset> find_asset(std::span<const EmbeddedAsset> table, std::string_view request_path);

// The content type for a file name, by its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace qyhost
