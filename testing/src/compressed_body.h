// Compressed answer bodies for tests of the HTTP layer's decompression: a text, or a text
// followed by a long run of one byte (a "bomb": megabytes that compress to kilobytes), in the
// encodings a service names in Content-Encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reelhaul::testing {

enum class BodyEncoding {
  Gzip,     // "gzip"
  Deflate,  // "deflate": the zlib format
};

// The Content-Encoding value of `encoding`.
std::string_view encoding_name(BodyEncoding encoding);

// `prefix` followed by `run` copies of `filler`, compressed as one stream; the whole text is
// never held, so a run of gigabytes costs only its compressed size.
std::string compressed_body(BodyEncoding encoding, std::string_view prefix, std::size_t run = 0,
                            char filler = ' ');

}  // namespace reelhaul::testing
