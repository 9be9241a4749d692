// The asset lookup on any request path: every request is answered; the answer is the first of the
// path, the path with ".html", the folder's "index.html" and "/index.html" that names an entry
// whose data decompresses, with that entry's bytes, and the security policy exactly on ".html"
// answers. Percent decoding undoes percent encoding of any bytes, in one pass.

#include <brotli/encode.h>

#include <array>
#include <string>
#include <vector>

#include "check.h"
#include "host/assets.h"

namespace {

using fuzz::require;

// A short policy of its own, passed to serve_asset; the last checks expect exactly this string
// back on HTML answers.
constexpr std::string_view kPolicy = "default-src 'self'";

struct Source {
  std::string_view path;
  std::string_view body;
  bool broken = false;  // stored as bytes that are no brotli stream
};

// Only /broken.js is marked broken and /index.html is not, so the last of the four tries always
// finds an entry.
constexpr std::array<Source, 8> kSources = {{
    {"/index.html", "<!doctype html><div id=\"root\"></div>"},
    {"/assets/index.js", "console.log(1)"},
    {"/assets/index.css", "body{margin:0}"},
    {"/logo.png", "\x89PNG\r\n\x1a\n"},
    {"/docs/index.html", "<!doctype html>docs"},
    {"/about.html", "<!doctype html>about"},
    {"/a b%.txt", "space and percent"},
    {"/broken.js", "not brotli at all", true},
}};

// data owns each entry's stored bytes; entries pairs each source path with the data at the same
// index.
struct Table {
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<host::AssetEntry> entries;
};

const Table& table() {
  // Built on the first call and kept for every later input, so compression runs once per fuzzing
  // process.
  static const Table built = [] {
    Table t;
    for (const Source& source : kSources) {
      std::vector<std::uint8_t> bytes(source.body.begin(), source.body.end());
      if (!source.broken) {
        // size starts as the bound for the output buffer; the encoder overwrites it with the real
        // compressed length, which the resize below keeps.
        std::size_t size = BrotliEncoderMaxCompressedSize(source.body.size());
        std::vector<std::uint8_t> compressed(size);
        require(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                      BROTLI_MODE_GENERIC, source.body.size(), bytes.data(), &size,
                                      compressed.data()),
                "the table compresses");
        compressed.resize(size);
        bytes = std::move(compressed);
      }
      t.data.push_back(std::move(bytes));
    }
    for (std::size_t i = 0; i < kSources.size(); ++i)
      t.entries.push_back({kSources[i].path, t.data[i]});
    return t;
  }();
  return built;
}

// The model of a good entry: the exact path, and data that decompresses; a broken entry never
// counts.
const Source* servable(std::string_view path) {
  for (const Source& source : kSources) {
    if (source.path == path && !source.broken) return &source;
  }
  return nullptr;
}

std::string leading_slash(std::string path) {
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

// The tries, in order, for a decoded path.
std::array<std::string, 4> tries(std::string path) {
  if (path.empty()) path = "index.html";
  // For example "docs/" gives "/docs/", "/docs/.html", "/docs/index.html" and "/index.html";
  // trailing slashes leave the folder but never the single "/", so "/" gives "/index.html" as its
  // third and fourth try.
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return {leading_slash(path), leading_slash(path + ".html"),
          leading_slash(folder == "/" ? "/index.html" : folder + "/index.html"), "/index.html"};
}

// Encodes every byte, letters too, as three characters: 'a' becomes "%61"; upper picks "%4A" over
// "%4a".
std::string percent_encode(std::string_view bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view request = fuzz::text_of(data, size);

  const std::string decoded = host::percent_decode(request);
  require(decoded.size() <= request.size(), "decoding never lengthens a path");
  if (request.find('%') == std::string_view::npos)
    require(decoded == request, "a path without % stays as it is");
  // One pass matters: a request "%41" encodes to "%25%34%31", which must decode to "%41" and not
  // on to "A".
  for (const bool upper : {false, true}) {
    require(host::percent_decode(percent_encode(request, upper)) == request,
            "decoding undoes encoding, in one pass");
  }

  auto served = host::serve_asset(table().entries, request, kPolicy);
  require(served.has_value(), "every request is answered");
  const Source* expected = nullptr;
  std::string expected_path;
  // Walks the tries the lookup is expected to make; expected stops at the first servable one and
  // is never null, given /index.html.
  for (const std::string& candidate : tries(decoded)) {
    if ((expected = servable(candidate))) {
      expected_path = candidate;
      break;
    }
  }
  require(served->path == expected_path, "the first try that names a good entry answers",
          served->path);
  require(std::string_view(reinterpret_cast<const char*>(served->body.data()),
                           served->body.size()) == expected->body,
          "the answer holds the entry's bytes");
  // The policy rule keys on the answered path, so "/docs/" answered by "/docs/index.html" still
  // carries it.
  const bool html = served->path.ends_with(".html");
  require(served->content_security_policy.has_value() == html,
          "only HTML answers carry the policy");
  if (html) require(*served->content_security_policy == kPolicy, "the policy is sent as given");
  require(!served->content_type.empty(), "every answer has a content type");
  return 0;
}
