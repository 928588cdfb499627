#include "account/reply_body.h"

#include <exception>

namespace reelhaul {
namespace {

// The library's own DOM builder, stopped as soon as a container would open beyond the
// depth limit (returning false from a SAX event ends the parse).
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  explicit DepthLimitedBuilder(Json& root)
      : nlohmann::detail::json_sax_dom_parser<Json>(root, /*allow_exceptions=*/false) {}

  bool start_object(std::size_t n) {
    if (++depth_ > kJsonMaxDepth) return false;
    return json_sax_dom_parser::start_object(n);
  }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool start_array(std::size_t n) {
    if (++depth_ > kJsonMaxDepth) return false;
    return json_sax_dom_parser::start_array(n);
  }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }

 private:
  std::size_t depth_ = 0;
};

}  // namespace

std::optional<Json> parse_reply_body(std::string_view text) {
  try {
    Json root;
    DepthLimitedBuilder builder(root);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                                    /*strict=*/true);
    if (!ok || builder.is_errored()) return std::nullopt;
    return root;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace reelhaul
