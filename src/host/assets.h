#pragma once
// The page's files, compressed with brotli at build time and served to the web view from memory.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct AssetEntry {
  std::string_view path;  // begins with "/"
  std::span<const std::uint8_t> brotli;
};

// Everything the build embeds for the host: the page's files, the host's own page script with the
// hash that the security policy allows it by, and the window icon.
struct EmbeddedAssets {
  std::span<const AssetEntry> entries;
  std::string_view script_hash;  // 'sha256-<base64>', quotes included
  std::string_view host_script;
  std::span<const std::uint8_t> window_icon_png;
};

// The table generated from the built page (tools/embed_assets.cpp).
const EmbeddedAssets& embedded_assets();

struct ServedAsset {
  std::string path;  // the entry that answered
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // only on ".html" responses
};

// "%41" becomes "A"; a "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view text);

// The asset for a request path (without origin): the path, then path + ".html", then
// path + "/index.html", then "index.html". An entry whose data does not decompress counts as
// missing. Nothing only when not even "index.html" is there.
std::optional<ServedAsset> serve_asset(std::span<const AssetEntry> entries,
                                       std::string_view request_path,
                                       std::string_view content_security_policy);

// A content type for a path's extension, else from the data's first bytes.
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> data);

// The policy with `script_hash` added to its script sources (a script-src directive is made from
// default-src when there is none).
std::string policy_with_script_hash(std::string_view policy, std::string_view script_hash);

}  // namespace host
