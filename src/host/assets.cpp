/*
 * Serves the page's embedded, Brotli-compressed assets. serve_asset percent-decodes the request
 * path and tries several candidate entry paths in turn, decompressing the first one that decodes.
 * The content type comes from the extension or, failing that, from leading magic bytes. HTML
 * responses also get the content security policy. policy_with_script_hash builds that policy by
 * adding the host script's hash to its script sources.
 */
#include "host/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace host {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// Decompresses through a 16 KiB chunk, appending whatever each call produced before looking at the
// result. It gives none when the decoder cannot be created, on a decode error, on input that ends
// early, or when bytes follow the stream's end.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> input) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 16384> chunk;
  const std::uint8_t* next_in = input.data();
  std::size_t available_in = input.size();
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is not what the build wrote.
      if (available_in != 0) return std::nullopt;
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // Reaching here with a needs-more-input result means the whole input was already given, so the
    // stream was cut short.
    return std::nullopt;  // an error, or a stream cut short
  }
}

// Linear search; the first entry with an exactly equal path wins.
const AssetEntry* find_entry(std::span<const AssetEntry> entries, std::string_view path) {
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const AssetEntry& e) { return e.path == path; });
  return it == entries.end() ? nullptr : &*it;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "" becomes "/", "a" becomes "/a", and "/a" is unchanged.
std::string with_leading_slash(std::string path) {
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

}  // namespace

// Decodes %XX escapes with hex digits of either case. "a%20b" gives "a b"; a malformed escape such
// as "%zz", or "%4" at the end, is kept as literal text. Decoded bytes are not checked, so "%00"
// gives a NUL character.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The extension after the last dot of the last path segment is matched without regard to case. For
// example "/img/Logo.PNG" gives ".png" and then "image/png". Magic bytes are checked only when no
// listed extension matched.
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> data) {
  struct Type {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Type types[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
    std::string extension(name.substr(dot));
    // Lowercases ASCII letters only, by adding 32.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    for (const auto& t : types)
      if (t.extension == extension) return std::string(t.type);
  }
  auto starts = [&](std::string_view magic) {
    return data.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), data.begin(),
                      [](char m, std::uint8_t d) { return static_cast<std::uint8_t>(m) == d; });
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("wOF2")) return "font/woff2";
  if (starts("wOFF")) return "font/woff";
  // "<!" also covers a "<!DOCTYPE" start.
  if (starts("<!") || starts("<html") || starts("<HTML")) return "text/html; charset=utf-8";
  return "application/octet-stream";
}

// Splits the policy at ';', trims spaces and stores each directive's name and the rest as its
// sources, dropping empty parts. The hash is appended to script-src. Without one, a script-src is
// added that starts from default-src's sources, or is empty. For example, "default-src 'self';
// img-src data:" with hash H gives "default-src 'self'; img-src data:; script-src 'self' H".
std::string policy_with_script_hash(std::string_view policy, std::string_view script_hash) {
  struct Directive {
    std::string name;
    std::string sources;
  };
  std::vector<Directive> directives;
  std::size_t start = 0;
  // The <= also handles the part after the last ';'. When end equals the size, start becomes
  // size+1 and the loop stops.
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto part = policy.substr(start, end - start);
    const auto first = part.find_first_not_of(' ');
    if (first != std::string_view::npos) {
      // Trims spaces only; tabs and other white space stay part of the name or sources.
      part = part.substr(first, part.find_last_not_of(' ') - first + 1);
      const auto space = part.find(' ');
      directives.push_back(
          {std::string(part.substr(0, space)),
           space == std::string_view::npos ? std::string() : std::string(part.substr(space + 1))});
    }
    start = end + 1;
  }
  auto find = [&](std::string_view name) {
    return std::find_if(directives.begin(), directives.end(),
                        [&](const Directive& d) { return d.name == name; });
  };
  auto script = find("script-src");
  if (script == directives.end()) {
    auto fallback = find("default-src");
    directives.push_back(
        {"script-src", fallback == directives.end() ? std::string() : fallback->sources});
    // Taken from the end after push_back, because the push may reallocate and leave the earlier
    // iterator invalid.
    script = directives.end() - 1;
  }
  if (!script->sources.empty()) script->sources += ' ';
  script->sources += script_hash;

  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    if (!d.sources.empty()) out += ' ' + d.sources;
  }
  return out;
}

std::optional<ServedAsset> serve_asset(std::span<const AssetEntry> entries,
                                       std::string_view request_path,
                                       std::string_view content_security_policy) {
  // An empty request serves index.html.
  std::string path = percent_decode(request_path);
  if (path.empty()) path = "index.html";

  std::string base = path;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // For "about" the candidates are "/about", "/about.html", "/about/index.html" and then
  // "/index.html". For "docs/" they are "/docs/", "/docs/.html", "/docs/index.html" and
  // "/index.html". Any path without a matching entry therefore falls back to the index page.
  const std::string candidates[] = {
      with_leading_slash(path),
      with_leading_slash(path + ".html"),
      with_leading_slash(base == "/" ? "/index.html" : base + "/index.html"),
      "/index.html",
  };
  for (const auto& candidate : candidates) {
    const AssetEntry* entry = find_entry(entries, candidate);
    if (!entry) continue;
    auto body = brotli_decode(entry->brotli);
    // An entry that fails to decompress is skipped and the next candidate is tried.
    if (!body) continue;
    ServedAsset asset{.path = candidate,
                      .body = std::move(*body),
                      .content_type = {},
                      .content_security_policy = {}};
    // The type is chosen from the matched entry's path, not the request path, so a fallback to
    // index.html is served as HTML.
    asset.content_type = content_type_for(asset.path, asset.body);
    if (ends_with(asset.path, ".html"))
      asset.content_security_policy = std::string(content_security_policy);
    return asset;
  }
  return std::nullopt;
}

}  // namespace host
