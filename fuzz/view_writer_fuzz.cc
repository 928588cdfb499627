// The View and the Artwork carry texts from outside (film titles, names, notes, addresses of
// the services, folder names, image data): whatever bytes they hold, what the writer makes is
// one JSON document, and every text that is UTF-8 reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "lib/json.h"
#include "lib/unicode.h"
#include "view/view_json.h"
#include "view/view_records.h"

namespace {

// The input cut at its NUL bytes, at least eight texts (empty ones added).
std::vector<std::string> texts_of(std::string_view input) {
  std::vector<std::string> texts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      texts.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  while (texts.size() < 8) texts.emplace_back();
  return texts;
}

void check_text(const reelhaul::Json& written, const std::string& text) {
  FUZZ_CHECK(written.is_string());
  if (reelhaul::is_utf8(text)) FUZZ_CHECK(written.get<std::string>() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelhaul;
  const auto t = texts_of(std::string_view(reinterpret_cast<const char*>(data), size));

  View view;
  view.screen = static_cast<ViewScreen>(size % 5);
  view.window_title = t[0];
  view.identity.name = t[1];
  view.identity.environment = t[2];
  view.steps.push_back({.number = 1, .label = t[3], .status = StepStatus::Current});
  view.film = FilmView{.title = t[4], .distributor_name = t[5], .instructions = t[6], .note = t[7]};
  for (std::size_t i = 0; i < t.size(); ++i) view.summary.push_back(t[i]);
  view.transfers.push_back(
      {.id = t[0], .title = t[4], .recipient = t[5], .organization = t[6], .poster_key = t[7]});
  view.confirm_remove = t[2];
  view.filter = t[3];

  const std::string text = write_view(view);
  // Written as it is dropped, the same View reads the same.
  FUZZ_CHECK(write_view(View(view)) == text);
  auto written = parse_json(text);
  FUZZ_CHECK(written && written->is_object());
  check_text((*written)["windowTitle"], t[0]);
  const auto& summary = (*written)["summary"];
  FUZZ_CHECK(summary.is_array() && summary.size() == t.size());
  for (std::size_t i = 0; i < t.size(); ++i) check_text(summary[i], t[i]);
  check_text((*written)["filter"], t[3]);

  Artwork artwork;
  artwork.logo = t[0];
  artwork.poster = t[1];
  artwork.thumbnails.push_back({.key = t[2], .image = t[3]});
  auto images = parse_json(write_artwork(artwork));
  FUZZ_CHECK(images && images->is_object());
  check_text((*images)["logo"], t[0]);
  check_text((*images)["poster"], t[1]);
  return 0;
}
