#include "account/reply_body.h"

#include <exception>
#include <string>
#include <vector>

#include "lib/text_index.h"

namespace reelhaul {
namespace {

// Builds the value from the parser's events. Each open object keeps a hash index of its
// keys, so a reply of many distinct keys is read in linear time; a repeated key keeps the
// place of its first occurrence and the value of its last. A container opening beyond the
// depth limit ends the parse (returning false from an event stops it).
class ReplyBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit ReplyBuilder(Json& root) : root_(root) {}

  bool null() { return put(Json(nullptr)) != nullptr; }
  bool boolean(bool v) { return put(Json(v)) != nullptr; }
  bool number_integer(number_integer_t v) { return put(Json(v)) != nullptr; }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)) != nullptr; }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)) != nullptr; }
  bool string(string_t& v) { return put(Json(std::move(v))) != nullptr; }
  bool binary(binary_t& v) { return put(Json::binary(std::move(v))) != nullptr; }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Frame& frame = open_.back();
    // The ordered object is a vector of members underneath, indexed by position here.
    Json::object_t::Container& members = frame.container->get_ref<Json::object_t&>();
    auto key_at = [&members](std::size_t i) -> std::string_view { return members[i].first; };
    if (auto found = frame.keys.find(k, members.size(), key_at)) {
      frame.slot = &members[*found].second;
      return true;
    }
    members.emplace_back(std::move(k), Json());
    frame.keys.add(members.size() - 1, key_at);
    frame.slot = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    failed_ = true;
    return false;
  }

  bool failed() const { return failed_; }

 private:
  struct Frame {
    Json* container;
    TextIndex keys;        // objects only
    Json* slot = nullptr;  // where the next member's value goes
  };

  // Places a value where the document is: the root, the next array element or the value
  // of the object member whose key came last. Pointers into a container stay valid while
  // a child of it is open, since the container grows only once the child is closed.
  Json* put(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = open_.back();
    if (frame.container->is_array()) {
      auto& elements = frame.container->get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    *frame.slot = std::move(value);
    return frame.slot;
  }

  bool open(Json empty) {
    if (open_.size() >= kJsonMaxDepth) return false;
    Json* container = put(std::move(empty));
    open_.push_back(Frame{.container = container, .keys = {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Frame> open_;
  bool failed_ = false;
};

}  // namespace

std::optional<Json> parse_reply_body(std::string_view text) {
  // The parser takes a NUL byte for the end of the text, and would take what precedes it for
  // the whole; JSON has no raw NUL byte anywhere, so a text that holds one is not JSON.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  try {
    Json root;
    ReplyBuilder builder(root);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                                    /*strict=*/true);
    if (!ok || builder.failed()) return std::nullopt;
    return root;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace reelhaul
