/*
 * Checks the four built-in language catalogs against their source files and against a fixed list
 * of keys. Each embedded document must equal its file byte for byte. Each must list the same 305
 * keys in the same order with the same placeholders, one member per line, and match a few texts
 * exactly. The tests also cover parse_catalog on mixed and malformed input, the English fallback
 * for out-of-range languages, reloading, and French spacing before punctuation. Index i of
 * kFileNames, of the document tables and Language(i) are paired throughout, in the order French,
 * English, Spanish, German.
 */
#include "i18n/catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "i18n/catalog_documents.h"
#include "i18n/translate.h"
#include "lib/json.h"

namespace reelhaul {
namespace {

// One expected catalog member: its key and the set of placeholder names its text must use.
struct ExpectedKey {
  std::string key;
  std::set<std::string> placeholders;
};

// Every key of the catalogs, in document order, with the placeholders that its text uses in
// all four languages.
const std::vector<ExpectedKey>& expected_keys() {
  // Built on first call and returned by reference. It is compared member by member with each
  // document, so a new key must go here at the same position it takes in the files.
  static const std::vector<ExpectedKey> keys = {
      {"language.name", {}},
      {"format.decimal_separator", {}},
      {"format.group_separator", {}},
      {"format.percent", {"value"}},
      {"format.date", {"month", "day", "year"}},
      {"month.1", {}},
      {"month.2", {}},
      {"month.3", {}},
      {"month.4", {}},
      {"month.5", {}},
      {"month.6", {}},
      {"month.7", {}},
      {"month.8", {}},
      {"month.9", {}},
      {"month.10", {}},
      {"month.11", {}},
      {"month.12", {}},
      {"unit.size", {"value", "unit"}},
      {"unit.gb", {}},
      {"unit.mb", {}},
      {"unit.kb", {}},
      {"unit.bytes", {}},
      {"unit.rate", {"value"}},
      {"time.hours", {"hours", "minutes"}},
      {"time.minutes", {"minutes", "seconds"}},
      {"duration.computing", {}},
      {"duration.under_minute", {}},
      {"duration.minutes", {"minutes"}},
      {"duration.hours", {"hours", "minutes"}},
      {"connect.offline", {}},
      {"connect.unreachable", {}},
      {"connect.blocked", {}},
      {"connect.rejected", {}},
      {"connect.failed", {}},
      {"error.no_access", {}},
      {"error.session_expired", {}},
      {"error.authorization_unavailable", {}},
      {"error.too_many_in_progress", {}},
      {"error.upload_unavailable", {}},
      {"error.node_unavailable", {}},
      {"error.note_too_long", {}},
      {"error.already_received", {}},
      {"error.invalid_email", {}},
      {"error.code_digits", {}},
      {"error.code_none_left", {}},
      {"error.code_attempts.one", {"count"}},
      {"error.code_attempts.other", {"count"}},
      {"error.code_expired", {}},
      {"error.too_many_requests", {}},
      {"error.delivery_unavailable", {}},
      {"error.not_admin", {}},
      {"error.personal_organization", {}},
      {"error.already_member", {}},
      {"error.invitation_expired", {}},
      {"error.last_admin", {}},
      {"error.vault", {}},
      {"error.conflict", {}},
      {"error.http", {}},
      {"error.invalid_locale", {}},
      {"error.account_disabled", {}},
      {"error.name_too_long", {}},
      {"refusal.hash_mismatch", {"path"}},
      {"refusal.size_mismatch", {"path"}},
      {"refusal.uploaded_size_mismatch", {"path"}},
      {"refusal.missing_file", {"path"}},
      {"refusal.missing_hash", {"path"}},
      {"refusal.invalid_volindex", {"path"}},
      {"refusal.no_volindex", {"path"}},
      {"refusal.volindex_index", {}},
      {"refusal.no_assetmap", {}},
      {"refusal.no_pkl", {}},
      {"refusal.unsupported_hash", {}},
      {"refusal.invalid_hash", {}},
      {"refusal.source_corrupted", {}},
      {"refusal.altered_in_transfer", {}},
      {"refusal.corrupted_unchecked", {}},
      {"refusal.technical", {"file", "actual", "expected"}},
      {"refusal.technical_file", {"file"}},
      {"refusal.upload", {"reason"}},
      {"refusal.source", {"reason"}},
      {"refusal.destination", {"reason"}},
      {"refusal.destination_default", {}},
      {"refusal.too_large_authorization", {"kind", "size"}},
      {"refusal.too_large_invitation", {"kind", "size"}},
      {"refusal.too_large", {"size"}},
      {"dcp_kind.trailer", {}},
      {"dcp_kind.short", {}},
      {"dcp_kind.feature", {}},
      {"dcp_kind.max", {"size"}},
      {"dcp_kind.limit", {"kind", "max"}},
      {"dcp_kind.card", {"kind", "max"}},
      {"ignored.files.one", {"count", "names"}},
      {"ignored.files.other", {"count", "names"}},
      {"cloud.files.one", {"count", "size"}},
      {"cloud.files.other", {"count", "size"}},
      {"storage.refused_retrying", {"status"}},
      {"storage.refused", {"status"}},
      {"network.offline", {}},
      {"network.unreachable", {}},
      {"network.blocked", {}},
      {"network.waiting", {"cause", "seconds"}},
      {"network.restored", {}},
      {"window.powered_by", {"name"}},
      {"identity.preproduction", {}},
      {"account.title", {}},
      {"account.create_organization", {}},
      {"account.personal", {}},
      {"account.name_cleared", {}},
      {"account.name_saved", {}},
      {"account.organization_created", {}},
      {"account.organization_renamed", {}},
      {"account.invitation_sent", {"email"}},
      {"account.role_changed", {}},
      {"account.member_removed", {}},
      {"account.invitation_revoked", {}},
      {"account.left", {}},
      {"account.joined", {}},
      {"account.delivery_moved", {"organization"}},
      {"account.authorization_moved", {"organization"}},
      {"account.language_saved", {}},
      {"account.invitation_expires", {"date"}},
      {"account.roster_too_large", {"count", "size"}},
      {"role.admin", {}},
      {"role.member", {}},
      {"list.title", {}},
      {"list.all_organizations", {}},
      {"list.back", {}},
      {"list.empty", {}},
      {"list.remove", {}},
      {"list.confirm_remove_title", {}},
      {"list.confirm_remove_message", {}},
      {"list.cancel", {}},
      {"list.new_upload", {}},
      {"list.confirm_abandon_title", {}},
      {"list.confirm_abandon_message", {}},
      {"list.confirm_abandon", {}},
      {"list.opening", {}},
      {"list.held_elsewhere", {}},
      {"list.last_held_elsewhere", {}},
      {"list.too_large", {"count", "size"}},
      {"list.loading", {}},
      {"list.load_failed", {"reason"}},
      {"summary.running", {"count"}},
      {"summary.paused", {"count"}},
      {"summary.not_started", {"count"}},
      {"summary.interrupted", {"count"}},
      {"summary.received", {"count"}},
      {"summary.refused", {"count"}},
      {"status.pausing", {}},
      {"status.running_percent", {"percent"}},
      {"status.running", {}},
      {"status.waiting_network", {}},
      {"status.verifying", {}},
      {"status.paused", {}},
      {"status.interrupted", {}},
      {"status.not_started", {}},
      {"status.received", {}},
      {"status.refused", {}},
      {"status.revoked", {}},
      {"status.abandoned", {}},
      {"status.abandoning", {}},
      {"status.expired", {}},
      {"tag.subtitles", {"language"}},
      {"dcp.untitled", {}},
      {"authorization.quota.one", {"count", "limit"}},
      {"authorization.quota.other", {"count", "limit"}},
      {"authorization.until", {"date"}},
      {"authorization.exhausted", {}},
      {"authorization.expired", {}},
      {"authorization.revoked", {}},
      {"authorization.note_label", {"partner"}},
      {"authorization.note_placeholder", {}},
      {"authorization.abandon", {}},
      {"authorization.retry_abandon", {}},
      {"authorization.abandoned", {}},
      {"delivery.revoked", {}},
      {"delivery.expired", {}},
      {"delivery.abandoned", {}},
      {"delivery.abandoning", {}},
      {"step.invitation", {}},
      {"step.dcp", {}},
      {"step.source_check", {}},
      {"step.transfer", {}},
      {"step.arrival_check", {}},
      {"folder.source_warning", {}},
      {"folder.resume", {}},
      {"folder.check_and_send", {}},
      {"folder.send", {}},
      {"folder.not_kept", {}},
      {"folder.path_unusable", {}},
      {"folder.save_failed", {}},
      {"folder.selected", {}},
      {"refused.at_arrival", {}},
      {"refused.before_upload", {}},
      {"arrival.message", {}},
      {"transfer.finished", {}},
      {"transfer.source_check", {}},
      {"transfer.scanning", {}},
      {"transfer.uploading", {}},
      {"transfer.paused", {}},
      {"transfer.arrival_interrupted", {}},
      {"transfer.interrupted", {}},
      {"transfer.keep_folder", {}},
      {"transfer.pausing", {}},
      {"transfer.sending", {"done", "count", "sent", "total"}},
      {"transfer.remaining", {"time"}},
      {"transfer.files.one", {"count", "size"}},
      {"transfer.files.other", {"count", "size"}},
      {"session.restored", {}},
      {"session.found", {}},
      {"session.destination_confirmed", {}},
      {"session.already_started", {}},
      {"session.open_failed", {"reason"}},
      {"progress.scanning", {}},
      {"progress.source_check", {}},
      {"progress.source_files", {}},
      {"progress.source_hashes", {}},
      {"progress.cloud_download", {"path"}},
      {"progress.folder_files", {}},
      {"progress.verifying", {}},
      {"progress.received", {}},
      {"progress.paused", {}},
      {"progress.interrupted", {}},
      {"footer.version", {"version"}},
      {"footer.build", {"build"}},
      {"footer.offer", {"version"}},
      {"footer.portable_update", {}},
      {"update.not_configured", {}},
      {"update.checking", {}},
      {"update.available", {}},
      {"update.latest", {}},
      {"update.unavailable", {}},
      {"app.choose_folder", {}},
      {"app.quit", {}},
      {"app.webview2_missing", {}},
      {"ui.sign_in.title", {}},
      {"ui.sign_in.code_sent", {"email"}},
      {"ui.sign_in.code_label", {}},
      {"ui.sign_in.email_help", {}},
      {"ui.sign_in.email_label", {}},
      {"ui.sign_in.email_placeholder", {}},
      {"ui.sign_in.submit_code", {}},
      {"ui.sign_in.request_code", {}},
      {"ui.sign_in.restart", {}},
      {"ui.account.sign_out", {}},
      {"ui.account.device", {"device"}},
      {"ui.account.language", {}},
      {"ui.account.pending_invitations", {}},
      {"ui.account.invited_by", {"name"}},
      {"ui.account.join", {}},
      {"ui.account.organizations", {}},
      {"ui.account.new_organization", {}},
      {"ui.account.create", {}},
      {"ui.account.deliveries", {}},
      {"ui.account.authorizations", {}},
      {"ui.account.your_name", {}},
      {"ui.account.name_placeholder", {}},
      {"ui.account.save", {}},
      {"ui.account.members_of", {"name"}},
      {"ui.account.leave", {}},
      {"ui.account.you", {}},
      {"ui.account.role_of", {"email"}},
      {"ui.account.remove", {}},
      {"ui.account.invitation_sent", {}},
      {"ui.account.cancel", {}},
      {"ui.account.invite_email", {}},
      {"ui.account.invite_role", {}},
      {"ui.account.invite", {}},
      {"ui.account.organization_name", {}},
      {"ui.account.rename", {}},
      {"ui.account.admins_only", {}},
      {"ui.account.attach_to", {"name"}},
      {"ui.account.organization_of", {"title"}},
      {"ui.footer.later", {}},
      {"ui.footer.check_updates", {}},
      {"ui.arrival.progress", {}},
      {"ui.authorization.instructions", {}},
      {"ui.authorization.instructions_line", {"text"}},
      {"ui.authorization.uploads", {}},
      {"ui.files.progress_of", {"name"}},
      {"ui.files.details", {}},
      {"ui.files.state.waiting", {}},
      {"ui.files.state.sending", {}},
      {"ui.files.state.paused", {}},
      {"ui.files.state.sent", {}},
      {"ui.film.instructions", {}},
      {"ui.film.note", {}},
      {"ui.folder.title", {}},
      {"ui.folder.change", {}},
      {"ui.folder.choose", {}},
      {"ui.folder.help", {}},
      {"ui.folder.source_check", {}},
      {"ui.folder.source_check_off", {}},
      {"ui.folder.step_disabled", {}},
      {"ui.folder.source_check_note", {}},
      {"ui.refused.choose_other", {}},
      {"ui.refused.retry", {}},
      {"ui.transfer.pause", {}},
      {"ui.transfer.overall_progress", {}},
      {"ui.list.organization", {}},
      {"ui.list.refresh", {}},
      {"ui.step.done", {}},
      {"ui.step.failed", {}},
      {"ui.step.skipped", {}},
      {"ui.step.skipped_warning", {}},
  };
  return keys;
}

// File names in Language order; the tests compare file i with the document of Language(i).
const char* const kFileNames[] = {"fr.json", "en.json", "es.json", "de.json"};

// The names between "{" and the next "}" that hold no "{" themselves.
std::set<std::string> placeholders_of(const std::string& text) {
  // Scans for "{" and then the next "}". A "{" found between them restarts the scan there, so
  // "{a{b}c}" yields only "b". "{}" yields the empty name, and a "{" with no "}" after it ends the
  // scan. For example, "{count} files · {size}" gives count and size.
  std::set<std::string> names;
  std::size_t open = text.find('{');
  while (open != std::string::npos) {
    std::size_t close = text.find('}', open + 1);
    if (close == std::string::npos) break;
    std::size_t inner = text.find('{', open + 1);
    // An opening brace before the close: drop the outer one and retry from the inner one.
    if (inner != std::string::npos && inner < close) {
      open = inner;
      continue;
    }
    names.insert(text.substr(open + 1, close - open - 1));
    // The next search starts after the close, so text between pairs is never read as a name.
    open = text.find('{', close + 1);
  }
  return names;
}

std::string read_catalog_file(const char* name) {
  // Binary mode keeps line endings as they are, so the bytes compare exactly with the embedded
  // copy. A file that cannot be opened reads as empty, which the next assertion reports.
  std::ifstream in(std::string(REELHAUL_CATALOG_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Catalog, BuiltInDocumentsAreTheCatalogFiles) {
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    std::string file = read_catalog_file(kFileNames[i]);
    ASSERT_FALSE(file.empty()) << kFileNames[i];
    // The built-in document must equal its file byte for byte.
    EXPECT_EQ(embedded_catalog_document(static_cast<Language>(i)), file) << kFileNames[i];
    // The embedded text is followed by a zero byte exactly at its recorded length, so it also
    // reads as a C string.
    EXPECT_EQ(kCatalogDocumentStart[i][kCatalogDocumentLength[i]], '\0');
  }
}

TEST(Catalog, EveryLanguageHasEveryKeyInOrderWithItsPlaceholders) {
  const auto& expected = expected_keys();
  // Pins the key count. Changing it means updating this list and the member count checked in
  // DocumentsHaveOneMemberPerLine.
  ASSERT_EQ(expected.size(), 305u);
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    SCOPED_TRACE(kFileNames[i]);
    std::string_view document = embedded_catalog_document(static_cast<Language>(i));
    Json value = Json::parse(document, nullptr, false);
    ASSERT_TRUE(value.is_object());
    ASSERT_EQ(value.size(), expected.size());
    std::size_t n = 0;
    // Relies on Json iterating members in document order, since the n-th member is compared with
    // the n-th expected key.
    for (auto& [key, text] : value.items()) {
      ASSERT_EQ(key, expected[n].key) << "member " << n;
      ASSERT_TRUE(text.is_string()) << key;
      const std::string& s = text.get_ref<const std::string&>();
      // An empty text would show nothing, so every member must hold some text.
      EXPECT_FALSE(s.empty()) << key;
      // Every language must use exactly the expected placeholders, so a name misspelt or missing
      // in one translation fails here.
      EXPECT_EQ(placeholders_of(s), expected[n].placeholders) << key << ": " << s;
      ++n;
    }
    // The loaded catalog must hold as many keys as the document, so loading loses no member.
    EXPECT_EQ(language_catalog(static_cast<Language>(i)).size(), expected.size());
  }
}

TEST(Catalog, DocumentsHaveOneMemberPerLine) {
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    SCOPED_TRACE(kFileNames[i]);
    std::string document(embedded_catalog_document(static_cast<Language>(i)));
    // The document opens with a brace on its own line and the first key indented by two spaces. It
    // ends with the last string value, a newline, the closing brace and a final newline.
    ASSERT_TRUE(document.starts_with("{\n  \"language.name\": "));
    ASSERT_TRUE(document.ends_with("\"\n}\n"));
    std::istringstream lines(document);
    std::string line;
    std::size_t members = 0;
    std::string last_key;
    while (std::getline(lines, line)) {
      // Only the enclosing braces and blank lines are skipped; every other line must be a member.
      if (line == "{" || line == "}" || line.empty()) continue;
      // Strips the separating comma and wraps the line in braces. A line holding half a member, or
      // two members, fails as a one-member object.
      std::string member = line.ends_with(",") ? line.substr(0, line.size() - 1) : line;
      Json one = Json::parse("{" + member + "}", nullptr, false);
      ASSERT_TRUE(one.is_object() && one.size() == 1) << line;
      last_key = one.begin().key();
      ++members;
    }
    // The members counted line by line must agree with the key count, and the last line must hold
    // the last expected key.
    EXPECT_EQ(members, 305u);
    EXPECT_EQ(last_key, "ui.step.skipped_warning");
  }
}

TEST(Catalog, FixedTextsAreExact) {
  struct Row {
    const char* key;
    const char* texts[4];  // fr, en, es, de
  };
  // Texts that must match exactly in every language, given in the order fr, en, es, de of
  // kFileNames.
  const Row rows[] = {
      {"language.name", {"Français", "English", "Español", "Deutsch"}},
      {"format.decimal_separator", {",", ".", ",", ","}},
      // French groups digits with a narrow no-break space.
      {"format.group_separator", {"\u202f", ",", ".", "."}},
      {"format.date",
       {"{day} {month} {year}", "{month} {day}, {year}", "{day} de {month} de {year}",
        "{day}. {month} {year}"}},
      {"format.percent", {"{value} %", "{value}%", "{value} %", "{value} %"}},
      {"unit.size", {"{value} {unit}", "{value} {unit}", "{value} {unit}", "{value} {unit}"}},
      {"unit.gb", {"Go", "GB", "GB", "GB"}},
      {"unit.mb", {"Mo", "MB", "MB", "MB"}},
      {"unit.kb", {"Ko", "kB", "kB", "kB"}},
      {"dcp_kind.max", {"{size} max", "{size} max", "{size} máx.", "max. {size}"}},
      {"dcp_kind.limit", {"{kind} ({max})", "{kind} ({max})", "{kind} ({max})", "{kind} ({max})"}},
      {"dcp_kind.card", {"{kind} : {max}", "{kind}: {max}", "{kind}: {max}", "{kind}: {max}"}},
  };
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
      const Catalog& catalog = language_catalog(static_cast<Language>(i));
      // Looks each key up in the loaded catalog, so this checks the parsed text and not just the
      // file.
      auto it = catalog.find(std::string_view(row.key));
      ASSERT_NE(it, catalog.end()) << row.key;
      EXPECT_EQ(it->second, row.texts[i]) << row.key << " in " << kFileNames[i];
    }
  }
  const Catalog& en = language_catalog(Language::English);
  // English plural pairs: each .one and .other form differs only in the counted word, e.g.
  // "attempt" against "attempts".
  const std::pair<const char*, const char*> english[] = {
      {"error.code_attempts.one", "Incorrect code. You have {count} attempt left."},
      {"error.code_attempts.other", "Incorrect code. You have {count} attempts left."},
      {"ignored.files.one", "{count} file ignored, not listed in the ASSETMAP: {names}"},
      {"ignored.files.other", "{count} files ignored, not listed in the ASSETMAP: {names}"},
      {"authorization.quota.one", "{count} DCP remaining out of {limit}"},
      {"authorization.quota.other", "{count} DCPs remaining out of {limit}"},
      {"transfer.files.one", "{count} file · {size}"},
      {"transfer.files.other", "{count} files · {size}"},
  };
  // at() finds each key; a missing one makes the test fail.
  for (const auto& [key, text] : english) EXPECT_EQ(en.at(key), text) << key;
}

TEST(Catalog, ParseKeepsOnlyStringMembersOfAnObject) {
  // Members whose value is not a string are dropped. That includes an object, whose own members
  // are not lifted into the catalog, so there is no "k"; an empty string is kept.
  Catalog c = parse_catalog(
      R"({"a": "x", "n": 1, "b": true, "z": null, "arr": ["x"], "obj": {"k": "v"}, "e": ""})");
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(c.at("a"), "x");
  EXPECT_EQ(c.at("e"), "");
  EXPECT_FALSE(c.contains("n") || c.contains("b") || c.contains("z") || c.contains("arr") ||
               c.contains("obj") || c.contains("k"));
  // An array, a bare string or number, empty input, a truncated object, a trailing comma, plain
  // text and a string with a byte that is not valid UTF-8 each give an empty catalog, never a
  // partial one.
  for (const char* bad : {R"(["a", "b"])", R"("text")", "42", "", "{", R"({"a": "x",})", "not json",
                          "{\"a\": \"\xff\"}"}) {
    EXPECT_TRUE(parse_catalog(bad).empty()) << bad;
  }
}

TEST(Catalog, OutOfRangeLanguagesReadEnglish) {
  // The four languages use 0 to 3, so 4 is the first out-of-range value. Both it and 255 return
  // the very English catalog object, compared by address.
  EXPECT_EQ(&language_catalog(static_cast<Language>(4)), &language_catalog(Language::English));
  EXPECT_EQ(&language_catalog(static_cast<Language>(255)), &language_catalog(Language::English));
  // An in-range value still reads its own catalog.
  EXPECT_EQ(language_catalog(Language::German).at("language.name"), "Deutsch");
}

TEST(Catalog, LoadingAgainGivesTheSameCatalog) {
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    // Loading a document again must give a catalog equal to the one language_catalog returns.
    EXPECT_EQ(load_embedded_catalog(static_cast<Language>(i)),
              language_catalog(static_cast<Language>(i)));
  }
}

TEST(Catalog, FrenchTextsUseTypographicSpaces) {
  // A French colon, question or exclamation mark is preceded by a no-break space, never by an
  // ordinary one, except in the fixed card text.
  for (const auto& [key, text] : language_catalog(Language::French)) {
    // Skipped because its French text "{kind} : {max}" has an ordinary space before the colon and
    // is checked exactly above.
    if (key == "dcp_kind.card") continue;
    // Semicolons are checked as well as the three marks named above.
    for (const char* mark : {" :", " ?", " !", " ;"}) {
      EXPECT_EQ(text.find(mark), std::string::npos) << key << ": " << text;
    }
  }
}

}  // namespace
}  // namespace reelhaul
