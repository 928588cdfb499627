// The JSON form of the view records: compact, every key always written and in a fixed order,
// absent values as null, lists as arrays (empty, never null), enumerations as their texts,
// progress fractions as the shortest text that reads back as the same 32-bit float (null when
// not finite). Texts that are not valid UTF-8 are written with U+FFFD in place of the bad
// bytes, so writing never fails. The page reads exactly this form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "view/view_records.h"

namespace reelhaul {

// The text of each enumeration value in the JSON form.
std::string_view json_text(Language language);  // "fr", "en", "es", "de"; English above 3
std::string_view json_text(ViewScreen screen);
std::string_view json_text(StepStatus status);
std::string_view json_text(RowTone tone);
std::string_view json_text(NoticeTone tone);
std::string_view json_text(TagTone tone);
std::string_view json_text(FileState state);
std::string_view json_text(SignInFormStep step);
// The "kind" of a card: "signIn", "empty", "folder", "transfer", "account", "authorization",
// "arrival" or "refused".
std::string_view card_kind_text(const Card& card);

// The payload texts of the events "view" and "artwork".
std::string write_view(const View& view);
// The same text from a View that is dropped afterwards: the rows and authorizations are
// emptied as they are written (the rest of the record stays as it was).
std::string write_view(View&& view);
std::string write_artwork(const Artwork& artwork);
// Room to reserve for the text of a View with that many rows (those of its authorizations
// included) and authorizations, so that the text of a long list is not copied again and again
// as it grows.
std::size_t view_text_size_hint(std::size_t rows, std::size_t authorizations);

// Each record as one JSON value appended to `w`.
void write_record(JsonWriter& w, const Identity& identity);
void write_record(JsonWriter& w, const Step& step);
void write_record(JsonWriter& w, const Tag& tag);
void write_record(JsonWriter& w, const FilmView& film);
void write_record(JsonWriter& w, const Notice& notice);
void write_record(JsonWriter& w, const Footer& footer);
void write_record(JsonWriter& w, const ListTexts& texts);
void write_record(JsonWriter& w, const OrganizationItem& item);
void write_record(JsonWriter& w, const TransferRow& row);
void write_record(JsonWriter& w, const AuthorizationView& authorization);
void write_record(JsonWriter& w, const FileRow& file);
void write_record(JsonWriter& w, const NoteField& note);
void write_record(JsonWriter& w, const Card& card);
void write_record(JsonWriter& w, const AccountOrganization& organization);
void write_record(JsonWriter& w, const MemberRow& member);
void write_record(JsonWriter& w, const InvitationRow& invitation);
void write_record(JsonWriter& w, const PendingInvitationRow& invitation);
void write_record(JsonWriter& w, const MoveEntry& entry);
void write_record(JsonWriter& w, const ListWindow& window);
void write_record(JsonWriter& w, const AccountWindows& windows);
void write_record(JsonWriter& w, const LanguageOption& option);
void write_record(JsonWriter& w, const AccountHeader& header);
void write_record(JsonWriter& w, const View& view);

// The long lists of the account card.
enum class AccountList : std::uint8_t { Members, Invitations, Deliveries, Authorizations };

// Writes the two list values of a View, "transfers" and "authorizations", and the account
// card's long lists, for a caller that keeps them apart from the record (already written, say).
class ViewListsWriter {
 public:
  virtual ~ViewListsWriter() = default;
  virtual void transfers(JsonWriter& w) const = 0;
  virtual void authorizations(JsonWriter& w) const = 0;
  // By default, the card's own list.
  virtual void account_list(JsonWriter& w, AccountList which, const AccountCard& card) const;
};
// The View with its lists written by `lists` instead of from the record's own fields.
void write_record(JsonWriter& w, const View& view, const ViewListsWriter& lists);
// The members of an AuthorizationView before its "uploads", into an object already begun.
void write_authorization_members(JsonWriter& w, const AuthorizationView& authorization);
void write_record(JsonWriter& w, const Thumbnail& thumbnail);
void write_record(JsonWriter& w, const Artwork& artwork);

}  // namespace reelhaul
