// How a long View travels to the page: as the changes against the one handed over before it,
// so that a publication in which one row of a long list changed carries that row and not the
// list (the page would parse every row again, and the window's thread would copy them all).
//
// The changes are one JSON object, {"view": V, "lists": L}. V is the new View with its members
// in their order, where every member named in L is null; L names members whose value is an
// array and gives, for each, the operations that build the new array in order: [from, count]
// takes `count` elements of the previous View's array of that name from index `from`, and
// {"add": [...]} appends the elements it holds; {"held": n} appends the next n elements of
// those handed over apart, before the changes (HeldPayload in toolkit.h). The page's interface
// (page_interface.js) builds the View back; elements it takes from the previous View keep
// their identity there.
//
// `ChangeEncoder` belongs to the publisher thread; `PageRevisions` to the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/toolkit.h"
#include "view/written_list.h"

namespace reelhaul {

// A JSON object's text split into its members, and the elements of the members that hold
// arrays. Views into `text`, which it keeps.
struct SplitObject {
  struct Member {
    std::string_view key;  // as written, with its quotes
    std::string_view value;
    std::vector<std::string_view> elements;  // when the value is an array
    bool array = false;
  };
  std::shared_ptr<const std::string> text;
  std::vector<Member> members;
};

// The members of the JSON object `text`; none when it is not one object, or names a member twice.
[[nodiscard]] std::optional<SplitObject> split_object(std::shared_ptr<const std::string> text);

// The changes that turn `base` into `next` (see above).
std::string encode_changes(const SplitObject& base, const SplitObject& next);

// The View's JSON of successive publications, each encoded against the one before.
class ChangeEncoder {
 public:
  // The changes from the View given last to `json`, or none when there was none or either
  // text could not be split. `json` is the base of the next call either way.
  [[nodiscard]] std::optional<std::string> next(std::shared_ptr<const std::string> json);

 private:
  std::optional<SplitObject> base_;
};

// Successive Views whose writer says where the elements of its long lists are (WrittenList),
// made ASCII as `ascii_json` makes them, compared with the one before and encoded as their
// changes for about what changed costs: an element whose token the View before had is taken
// from that View's text, neither converted, compared byte by byte, nor looked up by its text.
// The changes name only those long lists. A View of 20,000 rows with one changed otherwise
// cost a scan of its whole text four times (ASCII, comparison, split, encoding) per publication.
class ListedViewEncoder {
 public:
  struct Output {
    std::shared_ptr<const std::string> whole;  // the View as ASCII JSON
    bool same = false;  // the same text as the View given last
    std::optional<std::string> changes;  // against the View given last, when there was one
    // When the changes' new elements come to kHeldPieceBytes or more: the changes with those
    // held (`changes` is then its head).
    std::shared_ptr<const HeldPayload> held_changes;
    // When the listed elements come to kHeldPieceBytes or more: the View as changes against
    // nothing, its listed elements held.
    std::shared_ptr<const HeldPayload> held_whole;
  };
  // None when `lists` does not describe `json` (its arrays, in order, each made of exactly its
  // elements): the caller then takes the text's way, and the next View has no base here.
  [[nodiscard]] std::optional<Output> next(std::string_view json,
                                           const std::vector<WrittenList>& lists);
  // Forgets the View given last.
  void reset();

 private:
  struct List {
    std::string key;
    std::vector<std::uint64_t> tokens;
    std::vector<std::string_view> elements;  // into `whole_`
  };
  std::shared_ptr<const std::string> whole_;
  std::string frame_;  // the View with its long lists written as null
  std::vector<List> lists_;
  bool valid_ = false;
};

// What the page holds of each numbered event, as far as the main thread knows: calls into the
// page run in the order they were made, so after handing a payload over the page holds it,
// unless it answers that it could not apply the changes.
class PageRevisions {
 public:
  // Whether `revision` can travel as its changes; either way the page is taken to hold it next.
  [[nodiscard]] bool hand_over(std::string_view event, const Revision& revision);
  // The page took `number` whole (a queued payload handed over when the page became ready).
  void handed_whole(std::string_view event, std::uint64_t number);
  // The page could not apply the changes of `number`: the payload to hand over whole, unless
  // one handed over whole since has replaced it.
  [[nodiscard]] std::optional<Revision> refused(std::string_view event, std::uint64_t number);
  // The page could not build `number`, handed over whole with its elements held (a piece went
  // astray): the payload to hand over whole again, unless one handed over whole since has
  // replaced it. Handed over with nothing held, a whole payload cannot be refused.
  [[nodiscard]] std::optional<Revision> refused_whole(std::string_view event, std::uint64_t number);
  // The page's document was replaced or is gone: it holds nothing.
  void page_gone();

 private:
  std::optional<Revision> hand_over_again(std::string_view event, std::uint64_t number,
                                          bool was_whole);
  struct Held {
    std::optional<std::uint64_t> number;  // what the page holds
    std::uint64_t last_whole = 0;  // the newest number handed over whole
    Revision newest;  // without its changes
  };
  std::map<std::string, Held, std::less<>> events_;
};

}  // namespace reelhaul
