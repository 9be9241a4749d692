// PNG decoding and encoding over libpng.
//
// libpng reports errors by longjmp. To keep that well defined in C++, every function that calls
// setjmp keeps no automatic object with a destructor, and everything that must survive an error
// (buffers, the error text) lives in a job object owned by the caller. Callbacks never let an
// exception escape into libpng's C frames.

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "files/files.h"
#include "image/image.h"
#include "os/file.h"
#include "os/plain_files.h"

namespace image {
namespace {

// Deflate cannot expand data by more than about 1032:1, so a PNG whose image needs more raw
// bytes than that is lying about its size; refusing it early avoids a useless huge allocation.
constexpr std::uint64_t kMaxDeflateRatio = 1100;

struct ErrorSlot {
  char text[200] = "";
};

void store_error(png_structp png, png_const_charp message) {
  auto* slot = static_cast<ErrorSlot*>(png_get_error_ptr(png));
  if (slot != nullptr && slot->text[0] == '\0') {
    std::snprintf(slot->text, sizeof slot->text, "%s", message != nullptr ? message : "PNG error");
  }
}

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  store_error(png, message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// ---------------------------------------------------------------------------------------------
// Decoding

struct DecodeJob {
  std::span<const std::uint8_t> input;
  std::uint64_t max_pixels = kMaxPixels;
  std::size_t offset = 0;
  ErrorSlot error;
  RgbaImage image;
  std::vector<png_bytep> rows;
  bool out_of_memory = false;
};

void read_from_job(png_structp png, png_bytep out, png_size_t length) {
  auto* job = static_cast<DecodeJob*>(png_get_io_ptr(png));
  if (job->input.size() - job->offset < length) png_error(png, "PNG data is truncated");
  std::memcpy(out, job->input.data() + job->offset, length);
  job->offset += length;
}

bool allocate_pixels(DecodeJob& job, std::uint32_t width, std::uint32_t height) noexcept {
  try {
    job.image.width = width;
    job.image.height = height;
    job.image.rgba.assign(std::size_t{width} * height * 4, 0);
    job.rows.resize(height);
    for (std::uint32_t y = 0; y < height; ++y) {
      job.rows[y] = job.image.rgba.data() + std::size_t{y} * width * 4;
    }
    return true;
  } catch (const std::bad_alloc&) {
    job.out_of_memory = true;
    return false;
  }
}

// The size check, with the refusal's text put where the caller finds it. Its own objects are gone
// before the caller may longjmp.
bool size_allowed(DecodeJob& job, std::uint32_t width, std::uint32_t height) noexcept {
  try {
    auto allowed = check_pixel_count("PNG image", width, height, job.max_pixels);
    if (!allowed)
      std::snprintf(job.error.text, sizeof job.error.text, "%s", allowed.error().c_str());
    return allowed.has_value();
  } catch (const std::bad_alloc&) {
    std::snprintf(job.error.text, sizeof job.error.text, "PNG image is too large");
    return false;
  }
}

// Holds no C++ object with a destructor: libpng may longjmp back into it.
bool run_decode(png_structp png, png_infop info, DecodeJob& job) {
  if (setjmp(png_jmpbuf(png))) return false;

  png_set_read_fn(png, &job, read_from_job);
  png_read_info(png, info);

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
  if (width == 0 || height == 0) png_error(png, "PNG image has no pixels");
  if (!size_allowed(job, width, height)) png_longjmp(png, 1);
  const std::uint64_t raw_bytes = std::uint64_t{height} * (1 + png_get_rowbytes(png, info));
  if (raw_bytes > std::uint64_t{job.input.size()} * kMaxDeflateRatio) {
    png_error(png, "PNG data is truncated");
  }

  // Every colour type and depth becomes 8-bit RGBA; no gamma conversion is applied.
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bit_depth == 16) png_set_scale_16(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4) {
    png_error(png, "PNG colour conversion failed");
  }

  if (!allocate_pixels(job, width, height)) png_error(png, "PNG image is too large for memory");
  png_read_image(png, job.rows.data());
  return true;
}

// A libpng read or write structure with its info structure, destroyed together; not `ok()` when
// libpng could not make them.
enum class Direction { Read, Write };

template <Direction D>
class PngStruct {
 public:
  explicit PngStruct(ErrorSlot* error)
      : png_(D == Direction::Read ? png_create_read_struct(PNG_LIBPNG_VER_STRING, error,
                                                           on_png_error, on_png_warning)
                                  : png_create_write_struct(PNG_LIBPNG_VER_STRING, error,
                                                            on_png_error, on_png_warning)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngStruct() {
    if (png_ == nullptr) return;
    png_infopp info = info_ != nullptr ? &info_ : nullptr;
    if constexpr (D == Direction::Read) {
      png_destroy_read_struct(&png_, info, nullptr);
    } else {
      png_destroy_write_struct(&png_, info);
    }
  }
  PngStruct(const PngStruct&) = delete;
  PngStruct& operator=(const PngStruct&) = delete;

  bool ok() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

using ReadStruct = PngStruct<Direction::Read>;
using WriteStruct = PngStruct<Direction::Write>;

// ---------------------------------------------------------------------------------------------
// Encoding

// Where encoded bytes go; `write` returns false on failure (with the reason in `error`).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(const std::uint8_t* data, std::size_t length) noexcept = 0;
  virtual bool flush() noexcept { return true; }
  std::string error;
};

class MemorySink final : public ByteSink {
 public:
  bool write(const std::uint8_t* data, std::size_t length) noexcept override {
    try {
      bytes.insert(bytes.end(), data, data + length);
      return true;
    } catch (const std::bad_alloc&) {
      error = "out of memory while encoding PNG";
      return false;
    }
  }
  std::vector<std::uint8_t> bytes;
};

struct EncodeJob {
  const RgbaImage* image = nullptr;
  ByteSink* sink = nullptr;
  ErrorSlot error;
  std::vector<png_const_bytep> rows;
};

void write_to_job(png_structp png, png_bytep data, png_size_t length) {
  auto* job = static_cast<EncodeJob*>(png_get_io_ptr(png));
  if (!job->sink->write(data, length)) png_error(png, "write failed");
}

void flush_job(png_structp png) {
  auto* job = static_cast<EncodeJob*>(png_get_io_ptr(png));
  if (!job->sink->flush()) png_error(png, "write failed");
}

// Holds no C++ object with a destructor: libpng may longjmp back into it.
bool run_encode(png_structp png, png_infop info, EncodeJob& job) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &job, write_to_job, flush_job);
  png_set_IHDR(png, info, job.image->width, job.image->height, 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_rows(png, const_cast<png_bytepp>(job.rows.data()), job.image->height);
  png_write_end(png, nullptr);
  return true;
}

std::expected<void, std::string> encode_into(const RgbaImage& image, ByteSink& sink) {
  if (image.width == 0 || image.height == 0) {
    return std::unexpected(std::string("cannot encode an image without pixels"));
  }
  if (std::uint64_t{image.width} * image.height > kMaxStoredPixels) {
    return std::unexpected(std::string("image is too large to encode"));
  }
  if (image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return std::unexpected(std::string("image pixel buffer does not match its size"));
  }
  EncodeJob job;
  job.image = &image;
  job.sink = &sink;
  job.rows.resize(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    job.rows[y] = image.rgba.data() + std::size_t{y} * image.width * 4;
  }
  WriteStruct write(&job.error);
  if (!write.ok()) return std::unexpected(std::string("could not set up the PNG encoder"));
  if (!run_encode(write.png(), write.info(), job)) {
    if (!sink.error.empty()) return std::unexpected(sink.error);
    return std::unexpected(std::string(job.error.text));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Files

constexpr std::size_t kFileBufferBytes = 8192;

// Collects encoded bytes in an 8 KiB buffer and hands full buffers to the file.
class FileSink final : public ByteSink {
 public:
  FileSink(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

  bool write(const std::uint8_t* data, std::size_t length) noexcept override {
    while (length > 0) {
      const std::size_t room = kFileBufferBytes - used_;
      const std::size_t take = std::min(room, length);
      std::memcpy(buffer_ + used_, data, take);
      used_ += take;
      data += take;
      length -= take;
      if (used_ == kFileBufferBytes && !drain()) return false;
    }
    return true;
  }

  bool flush() noexcept override { return drain(); }

 private:
  bool drain() noexcept {
    if (used_ == 0) return true;
    if (std::fwrite(buffer_, 1, used_, file_) != used_) {
      error = "cannot write " + path_ + ": " + files::os_error_text(os::last_file_error());
      return false;
    }
    used_ = 0;
    return true;
  }

  std::FILE* file_;
  std::string path_;
  std::uint8_t buffer_[kFileBufferBytes];
  std::size_t used_ = 0;
};

std::string describe_file_error(const char* what, const std::filesystem::path& path) {
  return std::string(what) + " " + files::path_to_utf8_lossy(path) + ": " +
         files::os_error_text(os::last_file_error());
}

}  // namespace

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> data,
                                                 std::uint64_t max_pixels) {
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
    return std::unexpected(std::string("not a PNG image"));
  }
  auto job = std::make_unique<DecodeJob>();
  job->input = data;
  job->max_pixels = max_pixels;
  ReadStruct read(&job->error);
  if (!read.ok()) return std::unexpected(std::string("could not set up the PNG decoder"));
  if (!run_decode(read.png(), read.info(), *job)) {
    if (job->out_of_memory)
      return std::unexpected(std::string("PNG image is too large for memory"));
    return std::unexpected(std::string(job->error.text));
  }
  return std::move(job->image);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image) {
  MemorySink sink;
  if (auto done = encode_into(image, sink); !done) return std::unexpected(done.error());
  return std::move(sink.bytes);
}

std::expected<void, std::string> write_png_file(const std::filesystem::path& path,
                                                const RgbaImage& image) {
  os::File file = os::open_file(path, "wb");
  if (!file) return std::unexpected(describe_file_error("cannot create", path));
  return write_png_file(std::move(file), path, image);
}

std::expected<void, std::string> write_png_file(os::File file, const std::filesystem::path& path,
                                                const RgbaImage& image) {
  // Our own buffer does the buffering; stdio's would only copy the bytes once more.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);

  auto sink = std::make_unique<FileSink>(file.get(), files::path_to_utf8_lossy(path));
  auto encoded = encode_into(image, *sink);
  if (encoded && !sink->flush()) encoded = std::unexpected(sink->error);
  // On the disk before the caller renames it into place, so that a power cut never leaves the
  // final name on a file that lacks its bytes.
  if (encoded) {
    if (auto synced = os::sync_to_disk(file.get()); !synced)
      encoded = std::unexpected("cannot write " + files::path_to_utf8_lossy(path) + ": " +
                                files::os_error_text(synced.error()));
  }
  if (encoded && std::fclose(file.release()) != 0) {
    encoded = std::unexpected(describe_file_error("cannot write", path));
  }
  if (!encoded) {
    file.reset();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);  // never leave half an image behind
    return std::unexpected(encoded.error());
  }
  return {};
}

}  // namespace image
