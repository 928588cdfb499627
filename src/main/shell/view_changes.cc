#include "shell/view_changes.h"

#include <algorithm>
#include <numeric>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "lib/huge_pages.h"
#include "lib/text_index.h"
#include "shell/ascii_json.h"

namespace reelhaul {
namespace {

// A reader of JSON text that finds where values end. It checks only what it needs to find
// them; the text comes from the program's own View writer.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool at_end() const { return p_ == end_; }
  bool take(char c) {
    skip_space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool peek(char c) {
    skip_space();
    return p_ < end_ && *p_ == c;
  }
  const char* position() const { return p_; }

  // A string, with its quotes.
  std::optional<std::string_view> string() {
    skip_space();
    const char* start = p_;
    if (p_ == end_ || *p_ != '"') return std::nullopt;
    if (!skip_string()) return std::nullopt;
    return std::string_view(start, static_cast<std::size_t>(p_ - start));
  }

  // One value of any kind.
  std::optional<std::string_view> value() {
    skip_space();
    const char* start = p_;
    if (p_ == end_) return std::nullopt;
    if (*p_ == '"') {
      if (!skip_string()) return std::nullopt;
    } else if (*p_ == '{' || *p_ == '[') {
      if (!skip_nested()) return std::nullopt;
    } else {
      while (p_ < end_ && *p_ != ',' && *p_ != '}' && *p_ != ']' && *p_ != ' ' && *p_ != '\t' &&
             *p_ != '\n' && *p_ != '\r' && *p_ != '"' && *p_ != '{' && *p_ != '[')
        ++p_;
      if (p_ == start) return std::nullopt;
    }
    return std::string_view(start, static_cast<std::size_t>(p_ - start));
  }

 private:
  bool skip_string() {
    ++p_;  // the opening quote
    for (;;) {
      const auto* quote =
          static_cast<const char*>(std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_)));
      if (quote == nullptr) {
        p_ = end_;
        return false;
      }
      // The quote ends the string unless an odd number of backslashes escapes it.
      std::size_t backslashes = 0;
      while (quote - backslashes > p_ && quote[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\')
        ++backslashes;
      p_ = quote + 1;
      if (backslashes % 2 == 0) return true;
    }
  }

  // An object or an array: brackets counted, strings skipped whole. Nesting deeper than the
  // View's ever is counts as unreadable (the View then travels whole).
  bool skip_nested() {
    static constexpr std::size_t kDeepest = 64;
    char open[kDeepest];
    std::size_t depth = 0;
    do {
      const char c = *p_;
      if (c == '"') {
        if (!skip_string()) return false;
        continue;
      }
      if (c == '{' || c == '[') {
        if (depth == kDeepest) return false;
        open[depth++] = c == '{' ? '}' : ']';
      } else if (c == '}' || c == ']') {
        if (open[depth - 1] != c) return false;
        --depth;
      }
      ++p_;
    } while (depth > 0 && p_ < end_);
    return depth == 0;
  }

  const char* p_;
  const char* end_;
};

bool split_array(Scanner& in, SplitObject::Member& member) {
  member.array = true;
  if (!in.take('[')) return false;
  if (in.take(']')) return true;
  do {
    auto element = in.value();
    if (!element) return false;
    member.elements.push_back(*element);
  } while (in.take(','));
  return in.take(']');
}

// The operations that build `next` from `base` (see the header). A row is looked for first
// where it stood in `base` after the one taken before it, so that a list with a row changed,
// inserted or removed costs one look-up by text per row that moved. A row that differs where
// the rows on both sides of it line up is taken as that row changed in place and sent whole,
// without a look-up: the one changed row of a long list (a session's progress) then costs no
// index of every row's text. A row moved by one place is sent whole too, which the page builds
// back the same.

// Whether next[i], which differs from base[cursor], stands where that row stood: the rows after
// both line up (or both lists end there), and the row before was taken from just before it.
// `same(b, n)`: base[b] and next[n] are the same text.
template <class Same>
bool changed_in_place(std::size_t base_size, std::size_t next_size, std::size_t cursor,
                      std::size_t i, const Same& same) {
  if (cursor >= base_size) return false;
  const bool after_lines_up = cursor + 1 < base_size && i + 1 < next_size
                                  ? same(cursor + 1, i + 1)
                                  : cursor + 1 == base_size && i + 1 == next_size;
  const bool before_lines_up = cursor == 0 ? i == 0 : i > 0 && same(cursor - 1, i - 1);
  return after_lines_up && before_lines_up;
}

// The operations that build a list of `next_size` elements from one of `base_size`: `same` as
// above, `find(n)` where next[n]'s text stands in base if anywhere, `text(n)` its text. With
// `held`, new elements are not written but appended there, and their runs are {"held": n}.
template <class Same, class Find, class Text>
void encode_ops(std::size_t base_size, std::size_t next_size, const Same& same, const Find& find,
                const Text& text, std::string& out,
                std::vector<std::string_view>* held = nullptr) {
  out += '[';
  bool first_op = true;
  auto begin_op = [&] {
    if (!first_op) out += ',';
    first_op = false;
  };
  std::size_t run_from = 0, run_count = 0;
  bool adding = false;
  std::size_t added = 0;  // in the run of new elements
  auto close_run = [&] {
    if (run_count == 0) return;
    begin_op();
    out += '[' + std::to_string(run_from) + ',' + std::to_string(run_count) + ']';
    run_count = 0;
  };
  auto close_add = [&] {
    if (!adding) return;
    if (held != nullptr) {
      out += "{\"held\":" + std::to_string(added) + '}';
    } else {
      out += "]}";
    }
    adding = false;
  };
  std::size_t cursor = 0;  // where the next row is looked for first
  for (std::size_t i = 0; i < next_size; ++i) {
    std::optional<std::size_t> from;
    if (cursor < base_size && same(cursor, i)) {
      from = cursor;
    } else if (!changed_in_place(base_size, next_size, cursor, i, same)) {
      from = find(i);
    }
    if (from) {
      close_add();
      if (run_count == 0 || run_from + run_count != *from) {
        close_run();
        run_from = *from;
      }
      ++run_count;
      cursor = *from + 1;
    } else {
      close_run();
      if (held != nullptr) {
        if (!adding) begin_op();
        added = adding ? added + 1 : 1;
        adding = true;
        held->push_back(text(i));
      } else {
        if (!adding) {
          begin_op();
          out += "{\"add\":[";
          adding = true;
        } else {
          out += ',';
        }
        out += text(i);
      }
      ++cursor;  // taken as the row that stood here before
    }
  }
  close_run();
  close_add();
  out += ']';
}

void encode_list(const std::vector<std::string_view>& base,
                 const std::vector<std::string_view>& next, std::string& out) {
  // The first place of each text. Rows carry ids, titles and names from outside: hashed with
  // the secret key, so that they cannot be chosen to share a bucket.
  std::unordered_map<std::string_view, std::size_t, TextHash> index;
  auto find = [&](std::size_t n) -> std::optional<std::size_t> {
    if (index.empty()) {
      index.reserve(base.size());
      for (std::size_t i = 0; i < base.size(); ++i) index.emplace(base[i], i);
    }
    auto it = index.find(next[n]);
    if (it == index.end()) return std::nullopt;
    return it->second;
  };
  encode_ops(
      base.size(), next.size(), [&](std::size_t b, std::size_t n) { return base[b] == next[n]; },
      find, [&](std::size_t n) { return next[n]; }, out);
}

}  // namespace

std::optional<SplitObject> split_object(std::shared_ptr<const std::string> text) {
  SplitObject split;
  split.text = std::move(text);
  Scanner in(*split.text);
  if (!in.take('{')) return std::nullopt;
  std::unordered_set<std::string_view> keys;
  if (!in.take('}')) {
    do {
      SplitObject::Member member;
      auto key = in.string();
      if (!key || !keys.insert(*key).second || !in.take(':')) return std::nullopt;
      member.key = *key;
      if (in.peek('[')) {
        const char* start = in.position();
        if (!split_array(in, member)) return std::nullopt;
        member.value = std::string_view(start, static_cast<std::size_t>(in.position() - start));
      } else {
        auto value = in.value();
        if (!value) return std::nullopt;
        member.value = *value;
      }
      split.members.push_back(std::move(member));
    } while (in.take(','));
    if (!in.take('}')) return std::nullopt;
  }
  in.skip_space();
  if (!in.at_end()) return std::nullopt;
  return split;
}

std::string encode_changes(const SplitObject& base, const SplitObject& next) {
  std::unordered_map<std::string_view, const SplitObject::Member*> earlier;
  for (const auto& member : base.members) {
    if (member.array) earlier.emplace(member.key, &member);
  }
  std::string view = "{";
  std::string lists = "{";
  for (const auto& member : next.members) {
    if (view.size() > 1) view += ',';
    view += member.key;
    view += ':';
    auto it = earlier.find(member.key);
    if (!member.array || it == earlier.end()) {
      view += member.value;
      continue;
    }
    view += "null";
    if (lists.size() > 1) lists += ',';
    lists += member.key;
    lists += ':';
    encode_list(it->second->elements, member.elements, lists);
  }
  return "{\"view\":" + view + "},\"lists\":" + lists + "}}";
}

std::optional<std::string> ChangeEncoder::next(std::shared_ptr<const std::string> json) {
  std::optional<SplitObject> split = split_object(std::move(json));
  std::optional<std::string> changes;
  if (base_ && split) changes = encode_changes(*base_, *split);
  base_ = std::move(split);
  return changes;
}

namespace {

// Whether `lists` describes `json`: arrays in order, each exactly its elements joined by commas.
bool lists_fit(std::string_view json, const std::vector<WrittenList>& lists) {
  std::size_t after = 0;
  for (const WrittenList& list : lists) {
    if (list.begin < after || list.end > json.size() || list.end < list.begin + 2 ||
        json[list.begin] != '[' || json[list.end - 1] != ']' ||
        list.elements.size() != list.tokens.size()) {
      return false;
    }
    std::size_t at = list.begin + 1;
    for (std::size_t i = 0; i < list.elements.size(); ++i) {
      if (i > 0) {
        if (at >= list.end || json[at] != ',') return false;
        ++at;
      }
      const auto [offset, size] = list.elements[i];
      if (offset != at || size == 0 || size > list.end - 1 - at) return false;
      at += size;
    }
    if (at != list.end - 1) return false;
    after = list.end;
  }
  return true;
}

// Where each token of a list stands, built on the first look-up: most Views find every
// element where it was and need none. A token above all of the list's is not in it, without a
// look-up: a row built again gets a token above every earlier one, so the View of a transfer's
// progress (its row changed in place) builds no table of a long list's tokens.
class TokenPlaces {
 public:
  explicit TokenPlaces(const std::vector<std::uint64_t>& tokens) : tokens_(&tokens) {
    if (!tokens.empty()) highest_ = *std::max_element(tokens.begin(), tokens.end());
  }
  std::optional<std::size_t> find(std::uint64_t token) {
    if (!highest_ || token > *highest_) return std::nullopt;
    if (places_.empty()) {
      places_.reserve(tokens_->size());
      for (std::size_t j = 0; j < tokens_->size(); ++j) places_.emplace((*tokens_)[j], j);
    }
    auto it = places_.find(token);
    if (it == places_.end()) return std::nullopt;
    return it->second;
  }

 private:
  const std::vector<std::uint64_t>* tokens_;
  std::optional<std::uint64_t> highest_;
  std::unordered_map<std::uint64_t, std::size_t> places_;
};

}  // namespace

std::optional<ListedViewEncoder::Output> ListedViewEncoder::next(
    std::string_view json, const std::vector<WrittenList>& lists) {
  if (!lists_fit(json, lists)) {
    reset();
    return std::nullopt;
  }
  // The View before, and in it the list of each name: a list that it did not have (the
  // account card's, when the Account screen opens) is all new elements.
  const bool based = valid_;
  static const List kNoList;
  std::vector<const List*> bases(lists.size(), &kNoList);
  bool same_lists = based && lists_.size() == lists.size();
  for (std::size_t k = 0; based && k < lists.size(); ++k) {
    for (const List& before : lists_) {
      if (before.key == lists[k].key) bases[k] = &before;
    }
    same_lists = same_lists && lists_[k].key == lists[k].key;
  }

  auto whole = std::make_shared<std::string>();
  whole->reserve(json.size() + json.size() / 16);
  advise_huge_pages(*whole);
  std::string frame;
  std::vector<List> next_lists(lists.size());
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> spans(lists.size());
  // The place of each token in the View before, for carrying elements over and for encoding.
  std::vector<TokenPlaces> places;
  if (based) {
    places.reserve(lists.size());
    for (const List* list : bases) places.emplace_back(list->tokens);
  }
  std::size_t from = 0;
  for (std::size_t k = 0; k < lists.size(); ++k) {
    const WrittenList& list = lists[k];
    const std::string between = ascii_json(json.substr(from, list.begin - from));
    *whole += between;
    frame += between;
    frame += "null";
    const List* before = based ? bases[k] : nullptr;
    auto kept = [&](std::size_t i) -> std::optional<std::string_view> {
      if (before == nullptr) return std::nullopt;
      const std::uint64_t token = list.tokens[i];
      if (i < before->tokens.size() && before->tokens[i] == token) return before->elements[i];
      if (auto j = places[k].find(token)) return before->elements[*j];
      return std::nullopt;
    };
    spans[k].reserve(list.elements.size());
    if (before != nullptr && !before->elements.empty() && before->tokens == list.tokens) {
      // The same elements in the same order as in the View before: its array, from '[' to
      // ']', is that View's, copied as one range, each element at the same place in it.
      const char* array = before->elements.front().data() - 1;
      const std::string_view last = before->elements.back();
      const std::size_t start = whole->size();
      whole->append(array, static_cast<std::size_t>(last.data() + last.size() + 1 - array));
      for (std::string_view element : before->elements) {
        spans[k].emplace_back(start + static_cast<std::size_t>(element.data() - array),
                              element.size());
      }
    } else {
      *whole += '[';
      for (std::size_t i = 0; i < list.elements.size(); ++i) {
        if (i > 0) *whole += ',';
        const std::size_t start = whole->size();
        if (auto text = kept(i)) {
          *whole += *text;
        } else {
          *whole += ascii_json(json.substr(list.elements[i].first, list.elements[i].second));
        }
        spans[k].emplace_back(start, whole->size() - start);
      }
      *whole += ']';
    }
    next_lists[k].key = list.key;
    next_lists[k].tokens = list.tokens;
    from = list.end;
  }
  const std::string rest = ascii_json(json.substr(from));
  *whole += rest;
  frame += rest;
  for (std::size_t k = 0; k < lists.size(); ++k) {
    next_lists[k].elements.reserve(spans[k].size());
    for (const auto& [start, size] : spans[k]) {
      next_lists[k].elements.emplace_back(std::string_view(*whole).substr(start, size));
    }
  }

  Output out;
  std::size_t listed_bytes = 0;
  for (const List& list : next_lists) {
    for (std::string_view element : list.elements) listed_bytes += element.size();
  }
  if (listed_bytes >= kHeldPieceBytes) {
    // Handed over whole, the View is its frame and every listed element, held.
    auto held = std::make_shared<HeldPayload>();
    held->text = whole;
    held->held.reserve(
        std::accumulate(next_lists.begin(), next_lists.end(), std::size_t{0},
                        [](std::size_t n, const List& list) { return n + list.elements.size(); }));
    std::string lists_text;
    for (const List& list : next_lists) {
      if (!lists_text.empty()) lists_text += ',';
      lists_text += '"' + list.key + "\":";
      lists_text += list.elements.empty()
                        ? std::string("[]")
                        : "[{\"held\":" + std::to_string(list.elements.size()) + "}]";
      held->held.insert(held->held.end(), list.elements.begin(), list.elements.end());
    }
    held->head = "{\"view\":" + frame + ",\"lists\":{" + lists_text + "}}";
    out.held_whole = std::move(held);
  }
  if (based) {
    out.same = same_lists && frame == frame_;
    // The operations are written with their new elements held first, which costs no copy of
    // them; written again with the elements in place when those are few.
    std::vector<std::string_view> held;
    auto encode = [&](std::vector<std::string_view>* held_in) {
      std::string lists_text;
      for (std::size_t k = 0; k < lists.size(); ++k) {
        const List& base = *bases[k];
        const List& now = next_lists[k];
        auto same = [&](std::size_t b, std::size_t n) {
          return base.tokens[b] == now.tokens[n] || base.elements[b] == now.elements[n];
        };
        auto find = [&](std::size_t n) { return places[k].find(now.tokens[n]); };
        if (k > 0) lists_text += ',';
        lists_text += '"' + now.key + "\":";
        encode_ops(base.tokens.size(), now.tokens.size(), same, find,
                   [&](std::size_t n) { return now.elements[n]; }, lists_text, held_in);
      }
      return "{\"view\":" + frame + ",\"lists\":{" + lists_text + "}}";
    };
    std::string changes = encode(&held);
    std::size_t held_bytes = 0;
    for (std::string_view element : held) held_bytes += element.size();
    if (held_bytes >= kHeldPieceBytes) {
      auto payload = std::make_shared<HeldPayload>();
      payload->text = whole;
      payload->head = changes;
      payload->held = std::move(held);
      out.held_changes = std::move(payload);
      out.changes = std::move(changes);
    } else {
      out.changes = encode(nullptr);
    }
    for (std::size_t k = 0; out.same && k < lists.size(); ++k) {
      const List& base = *bases[k];
      const List& now = next_lists[k];
      out.same = base.tokens.size() == now.tokens.size();
      for (std::size_t i = 0; out.same && i < now.tokens.size(); ++i) {
        out.same = base.tokens[i] == now.tokens[i] || base.elements[i] == now.elements[i];
      }
    }
  }
  frame_ = std::move(frame);
  lists_ = std::move(next_lists);
  whole_ = whole;
  valid_ = true;
  out.whole = std::move(whole);
  return out;
}

void ListedViewEncoder::reset() {
  whole_.reset();
  frame_.clear();
  lists_.clear();
  valid_ = false;
}

bool PageRevisions::hand_over(std::string_view event, const Revision& revision) {
  auto it = events_.find(event);
  if (it == events_.end()) it = events_.emplace(std::string(event), Held{}).first;
  Held& held = it->second;
  const bool changes = revision.base && held.number == revision.base;
  held.number = revision.number;
  if (!changes) held.last_whole = revision.number;
  held.newest =
      Revision{.number = revision.number, .whole = revision.whole, .held_whole = revision.held_whole};
  return changes;
}

void PageRevisions::handed_whole(std::string_view event, std::uint64_t number) {
  auto it = events_.find(event);
  if (it == events_.end()) it = events_.emplace(std::string(event), Held{}).first;
  it->second.number = number;
  it->second.last_whole = number;
}

std::optional<Revision> PageRevisions::refused(std::string_view event, std::uint64_t number) {
  return hand_over_again(event, number, false);
}

std::optional<Revision> PageRevisions::refused_whole(std::string_view event,
                                                     std::uint64_t number) {
  return hand_over_again(event, number, true);
}

std::optional<Revision> PageRevisions::hand_over_again(std::string_view event,
                                                       std::uint64_t number, bool was_whole) {
  auto it = events_.find(event);
  if (it == events_.end()) return std::nullopt;
  Held& held = it->second;
  // Refused changes are answered already once a whole payload as new went after them; a
  // refused whole payload only by a newer whole one.
  const bool replaced = was_whole ? held.last_whole > number : held.last_whole >= number;
  if (replaced || !held.newest.whole) return std::nullopt;
  held.number = held.newest.number;
  held.last_whole = held.newest.number;
  return held.newest;
}

void PageRevisions::page_gone() {
  for (auto& [event, held] : events_) held.number.reset();
}

}  // namespace reelhaul
