// Device-independent bitmaps as the clipboard and BMP files carry them.
//
// Every size, offset and count in a header is checked against the block before it is used: the
// block comes from another program and may be short or lie.

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>

#include "image/image.h"

namespace image {
namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kV5HeaderBytes = 124;
constexpr std::uint32_t kLcsSrgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kLcsGmImages = 4;

// Offsets of the fields of BITMAPINFOHEADER and its later versions.
constexpr std::size_t kAtWidth = 4;
constexpr std::size_t kAtHeight = 8;
constexpr std::size_t kAtPlanes = 12;
constexpr std::size_t kAtBitCount = 14;
constexpr std::size_t kAtCompression = 16;
constexpr std::size_t kAtSizeImage = 20;
constexpr std::size_t kAtClrUsed = 32;
constexpr std::size_t kAtRedMask = 40;
constexpr std::size_t kAtGreenMask = 44;
constexpr std::size_t kAtBlueMask = 48;
constexpr std::size_t kAtAlphaMask = 52;
constexpr std::size_t kAtCsType = 56;
constexpr std::size_t kAtIntent = 108;

// Reads little-endian. The caller must know that at+1 lies inside the span; read_layout reads only
// offsets below header_size after checking that the block is at least that long.
std::uint16_t get_u16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

// Little-endian. Needs bytes at through at+3 to be present in the span.
std::uint32_t get_u32(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 | std::uint32_t{d[at + 2]} << 16 |
         std::uint32_t{d[at + 3]} << 24;
}

// Writes little-endian into a span that the caller has already sized.
void set_u16(std::span<std::uint8_t> d, std::size_t at, std::uint16_t v) {
  d[at] = static_cast<std::uint8_t>(v);
  d[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void set_u32(std::span<std::uint8_t> d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Produces an unexpected that converts to any expected<T, std::string>, so every decoder can
// return it.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// One colour channel of a bit-field pixel.
struct Channel {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  unsigned bits = 0;

  // Scales to 8 bits. A 5-bit value of 31 gives (31*255+15)/31 = 255, and 16 gives 4095/31 = 132.
  // A channel of 8 bits or more keeps its top 8 bits, so a 10-bit 1023 becomes 255. A zero-bit
  // channel reads as 0.
  std::uint8_t value(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    const std::uint32_t max = (1u << bits) - 1;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

// A zero mask gives a channel of 0 bits. Mask 0x03E0 has shift 5 and 5 bits, and 0x03E0>>5 = 0x1F
// equals the 5-bit run, so it is kept. Mask 0x0500 shifts to 0b101, not 0b11, so it is refused.
std::optional<Channel> channel_from_mask(std::uint32_t mask) {
  if (mask == 0) return Channel{};
  Channel c{mask, static_cast<unsigned>(std::countr_zero(mask)),
            static_cast<unsigned>(std::popcount(mask))};
  // Computed in 64 bits, because a full 32-bit mask has 32 bits and shifting a 32-bit 1 by 32 is
  // undefined.
  const std::uint64_t run = (std::uint64_t{1} << c.bits) - 1;
  if ((mask >> c.shift) != run) return std::nullopt;  // bits with holes in between
  return c;
}

// Holds all that decode_pixels needs from a checked header. height is the row count and top_down
// holds its sign; stride is the byte length of one row padded to 4 bytes.
struct DibLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool top_down = false;
  std::uint16_t bits_per_pixel = 0;
  std::uint32_t compression = 0;
  Channel red, green, blue, alpha;
  std::size_t palette_offset = 0;
  std::uint32_t palette_count = 0;  // entries of the colour table that index pixels
  std::size_t pixel_offset = 0;     // where pixels start when they follow the colour table
  std::uint64_t stride = 0;
};

// 40 is the info header and 108 and 124 are V4 and V5. 52 and 56 are headers that end right after
// the RGB masks or the alpha mask. Any other size is refused before further fields are read.
bool known_header_size(std::uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Checks the header in order: size, dimensions against max_pixels, depth, compression, masks,
// colour table. It confirms that the colour table lies inside the block but leaves the pixel bytes
// to decode_pixels, because a BMP file places its pixels at its own offset.
std::expected<DibLayout, std::string> read_layout(std::span<const std::uint8_t> dib,
                                                  std::uint64_t max_pixels) {
  if (dib.size() < 4) return fail("bitmap is truncated");
  const std::uint32_t header_size = get_u32(dib, 0);
  if (!known_header_size(header_size)) {
    return fail("unsupported bitmap header size " + std::to_string(header_size));
  }
  // From here, every fixed-offset field below header_size is in bounds.
  if (dib.size() < header_size) return fail("bitmap is truncated");

  DibLayout layout;
  const auto width = static_cast<std::int32_t>(get_u32(dib, kAtWidth));
  const auto height = static_cast<std::int32_t>(get_u32(dib, kAtHeight));
  if (width <= 0 || height == 0) return fail("bitmap has no pixels");
  // Negated in 64 bits, so a height of INT32_MIN cannot overflow.
  const std::int64_t rows = height < 0 ? -std::int64_t{height} : std::int64_t{height};
  if (auto allowed =
          check_pixel_count("bitmap", std::uint64_t(width), std::uint64_t(rows), max_pixels);
      !allowed)
    return std::unexpected(allowed.error());
  layout.width = static_cast<std::uint32_t>(width);
  layout.height = static_cast<std::uint32_t>(rows);
  layout.top_down = height < 0;

  layout.bits_per_pixel = get_u16(dib, kAtBitCount);
  switch (layout.bits_per_pixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return fail("unsupported bitmap depth " + std::to_string(layout.bits_per_pixel));
  }
  layout.compression = get_u32(dib, kAtCompression);
  // BI_BITFIELDS is accepted only at 16 and 32 bits. At other depths it falls to the refusal
  // below.
  const bool bitfields = layout.compression == kBiBitfields &&
                         (layout.bits_per_pixel == 16 || layout.bits_per_pixel == 32);
  if (layout.compression != kBiRgb && !bitfields) {
    return fail("unsupported bitmap compression " + std::to_string(layout.compression));
  }

  std::uint64_t offset = header_size;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  if (bitfields) {
    if (header_size == 40) {
      // The plain info header has no mask fields: the three masks follow it.
      if (dib.size() < offset + 12) return fail("bitmap is truncated");
      for (int i = 0; i < 3; ++i) masks[i] = get_u32(dib, offset + 4 * i);
      offset += 12;
    } else {
      masks[0] = get_u32(dib, kAtRedMask);
      masks[1] = get_u32(dib, kAtGreenMask);
      masks[2] = get_u32(dib, kAtBlueMask);
      // Only headers of 56 bytes or more carry an alpha mask. Otherwise alpha stays 0 and every
      // pixel decodes as opaque.
      if (header_size >= 56) masks[3] = get_u32(dib, kAtAlphaMask);
    }
  } else if (layout.bits_per_pixel == 16) {
    // Plain 16-bit pixels are 5-5-5: red is bits 10–14, green 5–9 and blue 0–4, and the top bit is
    // ignored.
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  Channel* channels[4] = {&layout.red, &layout.green, &layout.blue, &layout.alpha};
  // Palette, 24-bit and plain 32-bit layouts keep all four masks at 0. The resulting zero-bit
  // channels are not used for those depths.
  for (int i = 0; i < 4; ++i) {
    auto channel = channel_from_mask(masks[i]);
    if (!channel) return fail("bitmap colour mask is not contiguous");
    *channels[i] = *channel;
  }

  const std::uint32_t colours_used = get_u32(dib, kAtClrUsed);
  std::uint64_t table_entries = colours_used;
  // At palette depths, a ClrUsed of 0 means the full table, e.g. 256 entries (1 KiB) at 8 bits.
  // Above 8 bits, ClrUsed entries are skipped over but never read, and palette_count stays 0.
  if (layout.bits_per_pixel <= 8) {
    const std::uint32_t most = 1u << layout.bits_per_pixel;
    if (colours_used > most) return fail("bitmap colour table is too large");
    table_entries = colours_used == 0 ? most : colours_used;
    layout.palette_count = static_cast<std::uint32_t>(table_entries);
  }
  layout.palette_offset = static_cast<std::size_t>(offset);
  // Kept in 64 bits, so a ClrUsed near 2^32 times 4 cannot wrap before the size check.
  offset += table_entries * 4;
  if (offset > dib.size()) return fail("bitmap colour table is truncated");
  layout.pixel_offset = static_cast<std::size_t>(offset);
  // Rows are padded to 4 bytes. Three 24-bit pixels take 72 bits, and (72+31)/32*4 = 12 bytes.
  layout.stride = (std::uint64_t{layout.width} * layout.bits_per_pixel + 31) / 32 * 4;
  return layout;
}

struct Bgr {
  std::uint8_t b, g, r;
};

// pixel_offset is passed separately from the layout so that a BMP file can supply its own.
std::expected<RgbaImage, std::string> decode_pixels(std::span<const std::uint8_t> dib,
                                                    const DibLayout& layout,
                                                    std::uint64_t pixel_offset) {
  // The last row may lack its padding; every byte that is read must be there.
  const std::uint64_t last_row = (std::uint64_t{layout.width} * layout.bits_per_pixel + 7) / 8;
  // For width 3 at 24 bits and height 2: stride 12 plus a last row of 9 bytes needs 21 bytes, not
  // 24.
  const std::uint64_t needed = layout.stride * (layout.height - 1) + last_row;
  // Tested as a subtraction so that a large offset cannot wrap the sum.
  if (pixel_offset > dib.size() || dib.size() - pixel_offset < needed) {
    return fail("bitmap pixel data is truncated");
  }

  std::vector<Bgr> palette(layout.palette_count);
  for (std::uint32_t i = 0; i < layout.palette_count; ++i) {
    const std::size_t at = layout.palette_offset + std::size_t{i} * 4;
    // Each table entry is blue, green, red and a fourth byte that is ignored. All entries lie
    // inside the block, as read_layout checked.
    palette[i] = {dib[at], dib[at + 1], dib[at + 2]};
  }

  RgbaImage out;
  out.width = layout.width;
  out.height = layout.height;
  // Already limited by check_pixel_count. An allocation failure here is turned into a text by
  // guard_memory.
  out.rgba.resize(std::size_t{layout.width} * layout.height * 4);

  const bool bitfields = layout.compression == kBiBitfields;
  const bool has_alpha = layout.alpha.bits != 0;
  for (std::uint32_t row = 0; row < layout.height; ++row) {
    const std::uint8_t* src = dib.data() + pixel_offset + row * layout.stride;
    // A bottom-up block stores the image's last row first, so block row 0 lands at y = height-1.
    const std::uint32_t y = layout.top_down ? row : layout.height - 1 - row;
    std::uint8_t* dst = out.rgba.data() + std::size_t{y} * layout.width * 4;
    for (std::uint32_t x = 0; x < layout.width; ++x, dst += 4) {
      switch (layout.bits_per_pixel) {
        case 1:
        case 4:
        case 8: {
          const unsigned bpp = layout.bits_per_pixel;
          const std::uint64_t bit = std::uint64_t{x} * bpp;
          // Pixels are packed from the high bits down. At 4 bits, x=3 is bit 12, so it reads byte
          // 1 with shift 8-4-4 = 0, which is the low nibble.
          const unsigned shift = 8 - bpp - static_cast<unsigned>(bit % 8);
          const unsigned index = (src[bit / 8] >> shift) & ((1u << bpp) - 1);
          // A table shorter than 2^bpp (a nonzero ClrUsed) leaves some indices without a colour.
          if (index >= palette.size()) return fail("bitmap pixel refers to a missing colour");
          dst[0] = palette[index].r;
          dst[1] = palette[index].g;
          dst[2] = palette[index].b;
          dst[3] = 0xFF;
          break;
        }
        case 16: {
          const std::uint32_t p = std::uint32_t{src[2 * x]} | std::uint32_t{src[2 * x + 1]} << 8;
          dst[0] = layout.red.value(p);
          dst[1] = layout.green.value(p);
          dst[2] = layout.blue.value(p);
          dst[3] = has_alpha ? layout.alpha.value(p) : 0xFF;
          break;
        }
        case 24:
          // Stored as blue, green, red, and reordered to RGBA.
          dst[0] = src[3 * x + 2];
          dst[1] = src[3 * x + 1];
          dst[2] = src[3 * x];
          dst[3] = 0xFF;
          break;
        case 32: {
          const std::uint8_t* s = src + 4 * std::size_t{x};
          if (!bitfields) {  // the fourth byte of a plain 32-bit pixel is not alpha
            dst[0] = s[2];
            dst[1] = s[1];
            dst[2] = s[0];
            dst[3] = 0xFF;
            break;
          }
          const std::uint32_t p = std::uint32_t{s[0]} | std::uint32_t{s[1]} << 8 |
                                  std::uint32_t{s[2]} << 16 | std::uint32_t{s[3]} << 24;
          dst[0] = layout.red.value(p);
          dst[1] = layout.green.value(p);
          dst[2] = layout.blue.value(p);
          dst[3] = has_alpha ? layout.alpha.value(p) : 0xFF;
          break;
        }
      }
    }
  }
  return out;
}

// Runs a decode step and turns std::bad_alloc inside it into a failed result of the step's own
// return type.
template <class F>
auto guard_memory(F&& decode) -> decltype(decode()) {
  try {
    return decode();
  } catch (const std::bad_alloc&) {
    return fail("bitmap is too large for memory");
  }
}

}  // namespace

std::expected<RgbaImage, std::string> decode_dib(std::span<const std::uint8_t> data) {
  return guard_memory([&]() -> std::expected<RgbaImage, std::string> {
    auto layout = read_layout(data, kMaxPixels);
    if (!layout) return std::unexpected(layout.error());
    // A packed DIB's pixels start right after its colour table.
    return decode_pixels(data, *layout, layout->pixel_offset);
  });
}

std::expected<RgbaImage, std::string> decode_clipboard_dibv5(std::span<const std::uint8_t> data) {
  if (data.size() < kV5HeaderBytes) return fail("bitmap block is shorter than its header");
  // Many programs put 32-bit pixels with real alpha on the clipboard but call them BI_RGB, which
  // would make the decoder drop the alpha byte; the alpha mask tells the truth.
  const bool has_alpha_field = get_u32(data, 0) >= 56;
  // These reads are in bounds because the block is at least 124 bytes. The header-size test only
  // makes sure that the alpha mask field belongs to the header.
  if (has_alpha_field && get_u16(data, kAtBitCount) == 32 &&
      get_u32(data, kAtCompression) == kBiRgb && get_u32(data, kAtAlphaMask) == 0xFF000000) {
    // The header is checked before the block is copied for its rewrite.
    if (auto layout = read_layout(data, kMaxPixels); !layout)
      return std::unexpected(layout.error());
    return guard_memory([&]() -> std::expected<RgbaImage, std::string> {
      // The input span is read-only, so the rewrite is made on a copy.
      std::vector<std::uint8_t> block(data.begin(), data.end());
      set_u32(block, kAtCompression, kBiBitfields);
      // A header without colour masks gets the usual byte order: blue in byte 0, green in 1, red
      // in 2.
      if (get_u32(block, kAtRedMask) == 0 && get_u32(block, kAtGreenMask) == 0 &&
          get_u32(block, kAtBlueMask) == 0) {
        set_u32(block, kAtRedMask, 0x00FF0000);
        set_u32(block, kAtGreenMask, 0x0000FF00);
        set_u32(block, kAtBlueMask, 0x000000FF);
      }
      return decode_dib(block);
    });
  }
  return decode_dib(data);
}

std::vector<std::uint8_t> encode_dibv5(const RgbaImage& image) {
  const std::size_t pixels = std::size_t{image.width} * image.height;
  // Zero-filled, so every header field not written below stays 0.
  std::vector<std::uint8_t> block(kV5HeaderBytes + pixels * 4, 0);
  std::span<std::uint8_t> b(block);
  set_u32(b, 0, kV5HeaderBytes);
  set_u32(b, kAtWidth, image.width);
  set_u32(b, kAtHeight, image.height);  // positive: rows run bottom-up
  set_u16(b, kAtPlanes, 1);
  set_u16(b, kAtBitCount, 32);
  set_u32(b, kAtCompression, kBiBitfields);
  set_u32(b, kAtSizeImage, static_cast<std::uint32_t>(pixels * 4));
  set_u32(b, kAtRedMask, 0x00FF0000);
  set_u32(b, kAtGreenMask, 0x0000FF00);
  set_u32(b, kAtBlueMask, 0x000000FF);
  set_u32(b, kAtAlphaMask, 0xFF000000);
  set_u32(b, kAtCsType, kLcsSrgb);
  set_u32(b, kAtIntent, kLcsGmImages);

  if (image.rgba.size() < pixels * 4) return block;  // not a valid image: pixels stay zero
  std::uint8_t* dst = block.data() + kV5HeaderBytes;
  for (std::uint32_t row = 0; row < image.height; ++row) {
    // Output row 0 is the image's bottom row, as a positive height requires.
    const std::uint8_t* src =
        image.rgba.data() + std::size_t{image.height - 1 - row} * image.width * 4;
    for (std::uint32_t x = 0; x < image.width; ++x, src += 4, dst += 4) {
      // RGBA becomes BGRA with alpha kept, matching the masks written above.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
    }
  }
  return block;
}

std::expected<RgbaImage, std::string> decode_bmp_file(std::span<const std::uint8_t> data,
                                                      std::uint64_t max_pixels) {
  if (data.size() < kFileHeaderBytes || data[0] != 'B' || data[1] != 'M') {
    return fail("not a BMP file");
  }
  // Bytes 10–13 of the file header give where the pixels start, counted from the start of the
  // file.
  const std::uint32_t pixel_start = get_u32(data, 10);
  const auto dib = data.subspan(kFileHeaderBytes);
  return guard_memory([&]() -> std::expected<RgbaImage, std::string> {
    auto layout = read_layout(dib, max_pixels);
    if (!layout) return std::unexpected(layout.error());
    // Pixels may start after the colour table ends, but not before it. With a 40-byte header and a
    // 256-entry table, the table ends at 1064, so any offset below 14+1064 = 1078 is refused.
    if (pixel_start < kFileHeaderBytes + layout->pixel_offset) {
      return fail("BMP pixel offset points into its header");
    }
    return decode_pixels(dib, *layout, pixel_start - kFileHeaderBytes);
  });
}

std::vector<std::uint8_t> bmp_file_from_dib(std::span<const std::uint8_t> dib) {
  auto layout = read_layout(dib, kMaxStoredPixels);  // a block made from an image of the history
  // Never fails: when the block does not parse, the pixel offset is written as the end of the
  // file.
  const std::size_t pixel_offset = layout ? layout->pixel_offset : dib.size();
  // Sized once and filled in place: growing the vector after the header trips a false
  // out-of-bounds warning of g++ 12 at -O2.
  std::vector<std::uint8_t> file(kFileHeaderBytes + dib.size());
  std::span<std::uint8_t> f(file);
  f[0] = 'B';
  f[1] = 'M';
  set_u32(f, 2, static_cast<std::uint32_t>(kFileHeaderBytes + dib.size()));
  set_u32(f, 10, static_cast<std::uint32_t>(kFileHeaderBytes + pixel_offset));
  std::copy(dib.begin(), dib.end(), file.begin() + static_cast<std::ptrdiff_t>(kFileHeaderBytes));
  return file;
}

}  // namespace image
