/*
 * Checks how embedded, Brotli-compressed assets are served. serve_asset looks a request up in an
 * AssetEntry table and decodes the stream. It returns the path that answered, the bytes and a
 * content type, plus the security policy for HTML only. percent_decode, content_type_for and
 * policy_with_script_hash are also tested on their own. The fixture builds its table by
 * compressing short texts with the real Brotli encoder, plus one entry whose bytes do not decode.
 */
#include "host/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The buffer is sized to the encoder's worst-case bound plus slack, then cut to the size the
// encoder reports. EXPECT_TRUE is used because ASSERT_TRUE cannot return from a function that
// returns a value.
std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

constexpr std::string_view kPolicy = "default-src 'self'";

class AssetLookup : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so these vectors exist before entries is built
  // from them.
  std::vector<std::uint8_t> index = brotli("<!doctype html>shell");
  std::vector<std::uint8_t> about = brotli("<p>about</p>");
  std::vector<std::uint8_t> docs = brotli("<p>docs</p>");
  std::vector<std::uint8_t> script = brotli("console.log(1)");
  std::vector<std::uint8_t> spaced = brotli("spaced");
  // An entry whose bytes do not decode, for the lookup test's fallback case.
  std::vector<std::uint8_t> damaged = {0x1b, 0xff, 0x00, 0x42};
  std::vector<host::AssetEntry> entries = {
      {"/index.html", index},     {"/about.html", about},   {"/docs/index.html", docs},
      {"/assets/app.js", script}, {"/my file.txt", spaced}, {"/broken.js", damaged},
      {"/broken.js.html", about},
  };

  std::string served_path(std::string_view request) {
    auto asset = host::serve_asset(entries, request, kPolicy);
    return asset ? asset->path : "<none>";
  }
};

// The cases show the order: the exact path, then the path plus .html, then path/index.html, then
// /index.html as the shell. Percent escapes, including an encoded slash, are decoded before the
// lookup.
TEST_F(AssetLookup, TriesPathThenHtmlThenIndexThenTheShell) {
  struct Case {
    std::string_view request;
    std::string_view served;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index", "/index.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/missing-123.js", "/index.html"},
      {"/my%20file.txt", "/my file.txt"},
      {"/assets%2Fapp.js", "/assets/app.js"},
      // A stream that does not decode counts as missing: the next rule answers.
      {"/broken.js", "/broken.js.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(served_path(c.request), c.served) << c.request;
}

TEST_F(AssetLookup, ServesTheDecompressedBytesWithTypeAndPolicyOnlyOnHtml) {
  auto page = host::serve_asset(entries, "/", kPolicy);
  ASSERT_TRUE(page);
  EXPECT_EQ(text_of(page->body), "<!doctype html>shell");
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  // HTML answers carry the policy passed in.
  EXPECT_EQ(page->content_security_policy, std::optional<std::string>(kPolicy));

  auto js = host::serve_asset(entries, "/assets/app.js", kPolicy);
  ASSERT_TRUE(js);
  EXPECT_EQ(text_of(js->body), "console.log(1)");
  EXPECT_EQ(js->content_type, "text/javascript; charset=utf-8");
  // A non-HTML answer has no policy.
  EXPECT_FALSE(js->content_security_policy);

  // The shell answering for a missing script is HTML, with its policy.
  auto fallback = host::serve_asset(entries, "/assets/gone.js", kPolicy);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->content_type, "text/html; charset=utf-8");
  EXPECT_TRUE(fallback->content_security_policy);
}

TEST(AssetTable, WithoutAShellAMissingPathFindsNothing) {
  const auto data = brotli("x");
  const host::AssetEntry entries[] = {{"/a.css", data}};
  // With no /index.html in the table, a miss has no shell to fall back on, so nothing is served.
  EXPECT_FALSE(host::serve_asset(entries, "/b.css", kPolicy));
}

TEST(PercentDecode, DecodesPairsAndKeepsBrokenEscapes) {
  // Hex digits match in either case, so %2f becomes a slash.
  EXPECT_EQ(host::percent_decode("/a%20b%2fc%C3%A9"), "/a b/c\xC3\xA9");
  // A trailing %, a % before non-hex characters, or a % with only one digit after it is copied
  // through unchanged.
  EXPECT_EQ(host::percent_decode("100%"), "100%");
  EXPECT_EQ(host::percent_decode("%zz%4"), "%zz%4");
}

TEST(ContentType, ByExtensionElseByFirstBytes) {
  const std::vector<std::uint8_t> none;
  const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0};
  // Extensions match regardless of case.
  EXPECT_EQ(host::content_type_for("/x.CSS", none), "text/css; charset=utf-8");
  EXPECT_EQ(host::content_type_for("/logo.png", none), "image/png");
  EXPECT_EQ(host::content_type_for("/assets/inter-latin-wght-normal.woff2", none), "font/woff2");
  // With no extension, the PNG signature at the start of the bytes decides.
  EXPECT_EQ(host::content_type_for("/picture", png), "image/png");
  // A dot in a folder name is not an extension; anything unknown falls back to
  // application/octet-stream.
  EXPECT_EQ(host::content_type_for("/v1.2/blob", none), "application/octet-stream");
}

TEST(PolicyWithScriptHash, AddsTheHashToScriptSources) {
  constexpr std::string_view hash = "'sha256-abc='";
  EXPECT_EQ(host::policy_with_script_hash("default-src 'self'; img-src 'self' blob: data:; "
                                          "style-src 'self' 'unsafe-inline'; font-src 'self' data:",
                                          hash),
            "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; "
            "script-src 'self' 'sha256-abc='");
  // An existing script-src gets the hash appended in place, and the directive order is kept.
  EXPECT_EQ(host::policy_with_script_hash("script-src 'self'; img-src *", hash),
            "script-src 'self' 'sha256-abc='; img-src *");
  // Without a script-src, one holding only the hash is added at the end.
  EXPECT_EQ(host::policy_with_script_hash("img-src *", hash),
            "img-src *; script-src 'sha256-abc='");
}

}  // namespace
