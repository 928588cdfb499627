/*
 * Streams `prefix` and then `run` copies of one byte through a single zlib deflate stream, feeding
 * the run in blocks of at most a megabyte. Memory use therefore follows the compressed size rather
 * than the text's size. The window-bits value picks the zlib wrapper or, with 16 added, the gzip
 * one.
 */
#include "compressed_body.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace reelhaul::testing {

std::string_view encoding_name(BodyEncoding encoding) {
  return encoding == BodyEncoding::Gzip ? "gzip" : "deflate";
}

std::string compressed_body(BodyEncoding encoding, std::string_view prefix, std::size_t run,
                            char filler) {
  z_stream z{};
  // 15 window bits: the zlib format; 16 more: the gzip one.
  const int bits = encoding == BodyEncoding::Gzip ? 15 + 16 : 15;
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out;
  char buffer[1 << 16];
  // Each call drains deflate's output in 64 KiB pieces. It loops while a piece comes out full, and
  // under Z_FINISH also while input remains, so no compressed bytes are left inside the stream
  // when it returns.
  const auto feed = [&](const char* data, std::size_t size, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      const int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  };
  feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
  const std::string block(std::size_t{1} << 20, filler);
  while (run > 0) {
    const std::size_t n = std::min(run, block.size());
    feed(block.data(), n, Z_NO_FLUSH);
    run -= n;
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

}  // namespace reelhaul::testing
