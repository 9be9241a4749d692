// Build tool: compresses every file of the built page with brotli into a C++ table, together with
// the host's page script (and its SHA-256 hash for the security policy) and the window icon.
//
//   embed_assets OUT.cpp PAGE_DIR HOST_SCRIPT WINDOW_ICON_PNG
//
// The output is written to a temporary file and copied over OUT.cpp only when it differs, so that
// an unchanged page does not recompile anything.

#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<Bytes> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

std::optional<Bytes> brotli_compress(const Bytes& input) {
  Bytes out(BrotliEncoderMaxCompressedSize(input.size()) + 16);
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             input.size(), input.data(), &out_size, out.data()))
    return std::nullopt;
  out.resize(out_size);
  return out;
}

// SHA-256 (FIPS 180-4), enough for hashing one script at build time.
std::array<std::uint8_t, 32> sha256(const Bytes& message) {
  static constexpr std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };

  Bytes data = message;
  const std::uint64_t bit_length = static_cast<std::uint64_t>(message.size()) * 8;
  data.push_back(0x80);
  while (data.size() % 64 != 56) data.push_back(0);
  for (int i = 7; i >= 0; --i) data.push_back(static_cast<std::uint8_t>(bit_length >> (i * 8)));

  for (std::size_t block = 0; block < data.size(); block += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      const std::uint8_t* p = &data[block + i * 4];
      w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
             (std::uint32_t{p[2]} << 8) | p[3];
    }
    for (int i = 16; i < 64; ++i) {
      std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      std::uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  std::array<std::uint8_t, 32> digest{};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<std::uint8_t>(h[i] >> (24 - j * 8));
  return digest;
}

std::string base64(const std::uint8_t* data, std::size_t size) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    std::uint32_t chunk = std::uint32_t{data[i]} << 16;
    if (i + 1 < size) chunk |= std::uint32_t{data[i + 1]} << 8;
    if (i + 2 < size) chunk |= data[i + 2];
    out += alphabet[(chunk >> 18) & 63];
    out += alphabet[(chunk >> 12) & 63];
    out += i + 1 < size ? alphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < size ? alphabet[chunk & 63] : '=';
  }
  return out;
}

// A C++ string literal of any bytes (octal escapes keep it independent of the execution charset).
std::string cpp_literal(const std::string& text) {
  std::string out = "\"";
  int column = 0;
  for (unsigned char c : text) {
    if (column > 100) {
      out += "\"\n    \"";
      column = 0;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      column += 2;
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
      ++column;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
      column += 4;
    }
  }
  return out + "\"";
}

void write_byte_array(std::ostringstream& out, const std::string& name, const Bytes& bytes) {
  out << "alignas(8) const std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
  }
  if (bytes.empty()) out << " 0";
  out << "\n};\n";
}

int fail(const std::string& message) {
  std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: embed_assets OUT.cpp PAGE_DIR HOST_SCRIPT WINDOW_ICON_PNG");
  const fs::path out_path = argv[1];
  const fs::path page_dir = argv[2];

  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(page_dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  if (ec) return fail("cannot list " + page_dir.string() + ": " + ec.message());
  std::sort(files.begin(), files.end());

  auto script = read_file(argv[3]);
  if (!script) return fail(std::string("cannot read ") + argv[3]);
  auto icon = read_file(argv[4]);
  if (!icon) return fail(std::string("cannot read ") + argv[4]);

  std::ostringstream out;
  out << "// Generated by tools/embed_assets.cpp from the built page; do not edit.\n"
      << "#include <cstdint>\n#include \"host/assets.h\"\n\nnamespace {\n\n";
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto data = read_file(files[i]);
    if (!data) return fail("cannot read " + files[i].string());
    auto compressed = brotli_compress(*data);
    if (!compressed) return fail("cannot compress " + files[i].string());
    paths.push_back("/" + files[i].lexically_relative(page_dir).generic_string());
    write_byte_array(out, "asset_" + std::to_string(i), *compressed);
  }
  write_byte_array(out, "window_icon", *icon);

  const auto digest = sha256(*script);
  const std::string hash = "'sha256-" + base64(digest.data(), digest.size()) + "'";

  out << "\nconst host::AssetEntry entries[] = {\n";
  for (std::size_t i = 0; i < paths.size(); ++i)
    out << "    {" << cpp_literal(paths[i]) << ", {asset_" << i << ", sizeof asset_" << i
        << "}},\n";
  if (paths.empty()) out << "    {\"\", {}},\n";
  out << "};\n\nconst char host_script[] =\n    "
      << cpp_literal(std::string(script->begin(), script->end())) << ";\n\n}  // namespace\n\n"
      << "const host::EmbeddedAssets& host::embedded_assets() {\n"
      << "  static const EmbeddedAssets assets{\n"
      << "      .entries = std::span(entries, " << paths.size() << "),\n"
      << "      .script_hash = " << cpp_literal(hash) << ",\n"
      << "      .host_script = std::string_view(host_script, sizeof host_script - 1),\n"
      << "      .window_icon_png = std::span(window_icon, " << icon->size() << "),\n"
      << "  };\n  return assets;\n}\n";

  const std::string text = out.str();
  if (auto existing = read_file(out_path);
      existing && std::string(existing->begin(), existing->end()) == text)
    return 0;
  fs::path temp = out_path;
  temp += ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) return fail("cannot write " + temp.string());
  }
  fs::rename(temp, out_path, ec);
  if (ec) return fail("cannot replace " + out_path.string() + ": " + ec.message());
  return 0;
}
