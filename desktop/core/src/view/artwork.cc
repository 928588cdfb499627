/*
 * Computes the artwork of the selected transfer, the thumbnails of every session, and two hashes
 * made through `HashInput` with SipHash-1-3. The generation hashes either the selected transfer's
 * id and image epoch, or the word "list" when nothing is selected. The fingerprint adds the image
 * revision and each session's thumbnail key to the generation.
 */
#include "view/artwork.h"

#include <optional>
#include <string_view>

#include "view/list_rows.h"
#include "view/selected_transfer.h"
#include "view/session_view.h"
#include "lib/siphash.h"

namespace reelhaul {

namespace {

// Keeping 53 bits lets the generation be held exactly in a double.
constexpr std::uint64_t kLow53Bits = (std::uint64_t{1} << 53) - 1;

// The hash input's encoding of integers, texts and optional values.
class HashInput {
 public:
  // Always eight bytes, low byte first, whatever the host's byte order.
  void integer(std::uint64_t n) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    hasher_.write(std::string_view(bytes, 8));
  }
  void text(std::string_view s) {
    hasher_.write(s);
    // 0xFF never occurs in well-formed UTF-8, so it ends each text: "ab" then "c" hashes
    // differently from "a" then "bc".
    hasher_.write("\xFF");
  }
  void optional_integer(std::optional<std::uint64_t> n) {
    // A presence flag is written before the value, so an absent value differs from a present zero.
    integer(n ? 1 : 0);
    if (n) integer(*n);
  }
  void optional_text(const std::optional<std::string>& s) {
    integer(s ? 1 : 0);
    if (s) text(*s);
  }
  std::uint64_t finish() const { return hasher_.finish(); }

 private:
  SipHasher13 hasher_;
};

std::uint64_t generation_of(const SessionEntry* selected) {
  HashInput input;
  if (selected != nullptr) {
    input.text(selected->id);
    input.integer(selected->controller.image_epoch);
  } else {
    // A selected entry also adds an integer after its id, so an id of "list" still hashes
    // differently.
    input.text("list");
  }
  return input.finish() & kLow53Bits;
}

}  // namespace

std::uint64_t artwork_generation(const Workspace& workspace) {
  return generation_of(selected_transfer(workspace));
}

Artwork build_artwork(const Workspace& workspace) {
  const SessionEntry* selected = selected_transfer(workspace);
  Artwork artwork;
  // Without a selection, the artwork starts from its defaults. The generation is always set here,
  // and the thumbnails are rebuilt from all sessions in order, skipping any session without one.
  if (selected != nullptr) artwork = controller_artwork(selected->controller);
  artwork.generation = generation_of(selected);
  artwork.thumbnails.clear();
  for (const SessionEntry& entry : workspace.sessions) {
    if (std::optional<Thumbnail> thumbnail = session_thumbnail(entry)) {
      artwork.thumbnails.push_back(std::move(*thumbnail));
    }
  }
  return artwork;
}

std::uint64_t artwork_fingerprint(const Workspace& workspace) {
  const SessionEntry* selected = selected_transfer(workspace);
  HashInput input;
  input.integer(generation_of(selected));
  // The revision is absent when nothing is selected, which differs from a revision of zero.
  input.optional_integer(selected != nullptr
                             ? std::optional<std::uint64_t>(selected->controller.image_revision)
                             : std::nullopt);
  for (const SessionEntry& entry : workspace.sessions) {
    input.optional_text(session_thumbnail_key(entry));
  }
  return input.finish();
}

}  // namespace reelhaul
