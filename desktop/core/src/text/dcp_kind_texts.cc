#include "text/dcp_kind_texts.h"

#include <string_view>

#include "i18n/translate.h"
#include "lib/unicode.h"
#include "text/format.h"

namespace reelhaul {
namespace {

std::string_view label_key(DcpKind kind) {
  switch (kind) {
    case DcpKind::Trailer:
      return "dcp_kind.trailer";
    case DcpKind::Short:
      return "dcp_kind.short";
    case DcpKind::Feature:
      return "dcp_kind.feature";
    case DcpKind::Any:
      break;
  }
  return {};
}

// The first character in upper case (full mapping: it may become several), the rest unchanged.
std::string capitalize_first(const std::string& text) {
  std::size_t end = 0;
  if (!next_code_point(text, end)) return text;
  return to_upper(std::string_view(text).substr(0, end)) + text.substr(end);
}

}  // namespace

std::optional<DcpKindTexts> dcp_kind_texts(DcpKind kind) {
  std::optional<std::uint64_t> limit = dcp_kind_limit(kind);
  if (!limit) return std::nullopt;
  std::string unit = translate_current("unit.gb");
  std::string size = translate_current(
      "unit.size", {{"value", format_count(*limit / 1'000'000'000)}, {"unit", unit}});
  return DcpKindTexts{translate_current(label_key(kind)),
                      translate_current("dcp_kind.max", {{"size", size}})};
}

std::optional<std::string> dcp_kind_card_text(DcpKind kind) {
  std::optional<DcpKindTexts> texts = dcp_kind_texts(kind);
  if (!texts) return std::nullopt;
  return translate_current("dcp_kind.card",
                           {{"kind", capitalize_first(texts->label)}, {"max", texts->max}});
}

std::string too_large_text(const std::optional<SizeLimit>& limit, std::uint64_t size_bytes) {
  std::string size = format_size_short(size_bytes);
  std::optional<DcpKindTexts> texts = limit ? dcp_kind_texts(limit->kind) : std::nullopt;
  if (!texts) return translate_current("refusal.too_large", {{"size", size}});
  std::string kind =
      translate_current("dcp_kind.limit", {{"kind", texts->label}, {"max", texts->max}});
  return translate_current(
      limit->via_authorization ? "refusal.too_large_authorization" : "refusal.too_large_invitation",
      {{"kind", kind}, {"size", size}});
}

}  // namespace reelhaul
