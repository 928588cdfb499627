/*
 * Tests the JSON records exchanged with the central and receiver services. The decoders' exact
 * error messages carry line and column, and the values they yield are checked. Writers must
 * produce exact key-ordered text, and saved sessions and grants must round-trip. A multi-megabyte
 * branding object must be decoded, searched and written in near-linear time. Most cases run a
 * record's decode function on a literal text and compare either the decoded value or the full
 * error message.
 */
#include "cloud/records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "large_documents.h"
#include "lib/transfer_options.h"  // compiles against the records it carries
#include "thread_cpu_clock.h"

namespace reelhaul {
namespace {

// Decodes `text` as the named record and gives "" on success, else the full message.
using Decoder = std::function<std::string(std::string_view)>;
// Adapts a decode function for record T into a Decoder; only the function pointer is captured, so
// Decoders for different record types fit one case table.
template <class T>
Decoder decoder(Result<T> (*decode)(std::string_view)) {
  return [decode](std::string_view text) {
    auto v = decode(text);
    return v ? std::string() : v.error().full();
  };
}

// depth nested empty arrays, e.g. deep(2) is "[[]]", used to reach the decoders' depth limit.
std::string deep(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// One remote file record reused in parts and delivery texts; its part size is 5 MiB.
const char kFile[] =
    R"({"id":"f1","path":"a/b.mxf","size":10,"part_size":5242880,"state":"pending"})";

TEST(Records, DecodingErrorsCarryTheirMessages) {
  struct Case {
    const char* name;
    Decoder decode;
    std::string text;
    std::string error;  // "" = accepted
  };
  const auto session = decoder(&decode_session_response);
  const auto company = decoder(&decode_company);
  const auto delivery = decoder(&decode_receiver_delivery);
  const auto file = decoder(&decode_remote_file);
  const auto report = decoder(&decode_verification_report);
  const auto signed_part = decoder(&decode_signed_part);
  const auto grant = decoder(&decode_grant);
  const auto parts = decoder(&decode_parts);
  // A 200-deep value under branding hits the recursion limit, while the same depth under an
  // unknown key is accepted; a malformed value under an unknown key is still refused. u64 size
  // takes its maximum but not -1, fractions, exponents or strings. The u8 level takes 255 but not
  // 256, and i64 expiry refuses 2^63. A duplicate key is refused even after a null value.
  const Case cases[] = {
      {"session without context", session, R"({"delivery_id":"d","upload_token":"t"})", ""},
      {"context null", session, R"({"delivery_id":"d","upload_token":"t","context":null})",
       "invalid type: null, expected struct BusinessContext at line 1 column 52"},
      {"session not an object", session, "[]",
       "invalid type: sequence, expected struct SessionResponse at line 1 column 1"},
      {"session missing token", session, R"({"delivery_id":"d"})",
       "missing field `upload_token` at line 1 column 19"},
      {"company without branding", company, R"({"id":"c","name":"n"})",
       "missing field `branding` at line 1 column 21"},
      {"branding null", company, R"({"id":"c","name":"n","branding":null})", ""},
      {"branding 200 deep", company, R"({"id":"c","name":"n","branding":)" + deep(200) + "}",
       "recursion limit exceeded at line 1 column 158"},
      {"unknown key 200 deep", company,
       R"({"id":"c","x":)" + deep(200) + R"(,"name":"n","branding":1})", ""},
      {"malformed value under unknown key", company,
       R"({"id":"c","x":[1,],"name":"n","branding":1})", "trailing comma at line 1 column 18"},
      {"delivery minimal", delivery, R"({"distributor":"D","state":"created","files":[]})", ""},
      {"delivery without files", delivery, R"({"distributor":"D","state":"created"})",
       "missing field `files` at line 1 column 37"},
      {"duplicate after null", delivery,
       R"({"distributor":"D","film":null,"film":"F","state":"s","files":[]})",
       "duplicate field `film` at line 1 column 38"},
      {"size max", file,
       R"({"id":"f","path":"p","size":18446744073709551615,"part_size":1,"state":"s"})", ""},
      {"size negative", file, R"({"id":"f","path":"p","size":-1,"part_size":1,"state":"s"})",
       "invalid value: integer `-1`, expected u64 at line 1 column 30"},
      {"size fraction", file, R"({"id":"f","path":"p","size":1.5,"part_size":1,"state":"s"})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 31"},
      {"size exponent", file, R"({"id":"f","path":"p","size":1e3,"part_size":1,"state":"s"})",
       "invalid type: floating point `1e3`, expected u64 at line 1 column 31"},
      {"size string", file, R"({"id":"f","path":"p","size":"1","part_size":1,"state":"s"})",
       "invalid type: string \"1\", expected u64 at line 1 column 31"},
      {"lacks path and state", file, R"({"id":"f","size":1,"part_size":1})",
       "missing field `path` at line 1 column 33"},
      {"level 255", report, R"({"level":255,"status":"passed"})", ""},
      {"level 256", report, R"({"level":256,"status":"passed"})",
       "invalid value: integer `256`, expected u8 at line 1 column 12"},
      {"header number", signed_part, R"({"url":"u","headers":{"content-md5":5}})",
       "invalid type: integer `5`, expected a string at line 1 column 37"},
      {"headers empty", signed_part, R"({"url":"u","headers":{}})", ""},
      {"headers missing", signed_part, R"({"url":"u"})",
       "missing field `headers` at line 1 column 11"},
      {"grant without expiry", grant,
       R"({"company":{"id":"c","name":"n","branding":null},"receiver_url":"u","authorization":"a"})",
       "missing field `expires_at` at line 1 column 88"},
      {"grant expiry fraction", grant,
       R"({"company":{"id":"c","name":"n","branding":null},"receiver_url":"u","authorization":"a","expires_at":1.5})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 104"},
      {"grant expiry above i64", grant,
       R"({"company":{"id":"c","name":"n","branding":null},"receiver_url":"u","authorization":"a","expires_at":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 120"},
      {"parts of a file", parts,
       std::string(R"({"file":)") + kFile + R"(,"parts":[{"number":1,"size":5,"etag":"\"e\""}]})",
       ""},
      {"empty body", parts, "", "EOF while parsing a value at line 1 column 0"},
      {"trailing", parts, std::string(R"({"file":)") + kFile + R"(,"parts":[]} x)",
       "trailing characters at line 1 column 98"},
  };
  // An empty expected string means the text must decode; otherwise the full message must match
  // exactly.
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.text), c.error) << c.name;
}

TEST(Records, DecodedValues) {
  auto s = decode_session_response(
      R"({"x":1,"delivery_id":"d1","upload_token":"t1","context":{"film":"F","poster_url":null}})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->delivery_id, "d1");
  EXPECT_EQ(s->context.film, "F");
  EXPECT_EQ(s->context.poster_url, std::nullopt);

  auto d = decode_receiver_delivery(
      std::string(R"({"distributor":"D","state":"received","files":[)") + kFile + "," + kFile +
      R"(],"verification":{"level":2,"status":"passed"}})");
  ASSERT_TRUE(d) << d.error().full();
  // Absent optional fields read as nullopt.
  EXPECT_EQ(d->film, std::nullopt);
  EXPECT_EQ(d->error, std::nullopt);
  ASSERT_EQ(d->files.size(), 2u);
  EXPECT_EQ(d->files[1].part_size, 5242880u);
  EXPECT_EQ(d->verification, (VerificationReport{2, "passed"}));

  auto sp = decode_signed_part(
      R"({"url":"https://s/p?sig=1","headers":{"Content-MD5":"a","Content-MD5":"b","content-length":"5"}})");
  ASSERT_TRUE(sp);
  EXPECT_EQ(sp->headers.at("Content-MD5"), "b");
  EXPECT_EQ(sp->headers.size(), 2u);
}

TEST(Records, CompanyAndContextAreWrittenExactly) {
  auto c =
      decode_company(R"({"branding":{"z":1,"a":{"y":[1.5],"b":"x"}},"id":"c1","name":"Cine"})");
  ASSERT_TRUE(c);
  // Branding keys are written sorted at every depth, while the company's own fields keep the order
  // id, name, branding.
  EXPECT_EQ(company_json(*c),
            R"({"id":"c1","name":"Cine","branding":{"a":{"b":"x","y":[1.5]},"z":1}})");
  EXPECT_EQ(company_json(Company{"c", "n", nullptr}), R"({"id":"c","name":"n","branding":null})");
  // logo_url() reads the "logo_url" member of branding and gives nullopt when branding lacks it.
  EXPECT_EQ(c->logo_url(), std::nullopt);
  EXPECT_EQ((Company{"c", "n", Json{{"logo_url", "https://l"}}}.logo_url()), "https://l");

  BusinessContext only_film;
  only_film.film = "F";
  // Every context field is written, null when unset, in a fixed field order rather than sorted.
  EXPECT_EQ(business_context_json(only_film),
            R"({"distributor":null,"distributor_reference":null,"film":"F","film_reference":null,)"
            R"("recipient_name":null,"recipient_logo_url":null,"distributor_logo_url":null,)"
            R"("poster_url":null,"instructions":null})");
}

// A receiver's branding is any value it likes: a huge object of distinct keys is read,
// searched and written back in linear (or n log n) time.
TEST(Records, HugeBrandingStaysFast) {
  // Overwrites the generated object's closing brace with a comma to append a "logo_url" member as
  // its last key. count receives the number of generated keys; the second call overwrites it, so
  // it refers to the 8 MiB text.
  auto company_text = [](std::size_t bytes, std::size_t* count) {
    std::string branding = testing::distinct_key_object(bytes, count);
    branding.back() = ',';
    branding += R"("logo_url":"https://l"})";
    return R"({"id":"c","name":"n","branding":)" + branding + "}";
  };
  std::size_t count = 0;
  const std::string small = company_text(1u << 20, &count);
  const std::string text = company_text(8u << 20, &count);

  Result<Company> c;
  std::optional<std::string> logo;
  std::string written;
  // Times the 1 MiB run and the 8 MiB run. The large run must stay within kLinearRatio of the
  // small one and under an absolute limit. Results of the large run are kept for the checks below.
  const auto [small_time, time] = testing::linear_growth_times(
      [&] {
        auto small_company = decode_company(small);
        ASSERT_TRUE(small_company);
        EXPECT_EQ(small_company->logo_url(), "https://l");
        (void)company_json(*small_company);
      },
      [&] {
        c = decode_company(text);
        ASSERT_TRUE(c) << c.error().full();
        logo = c->logo_url();
        written = company_json(*c);
      });
  ASSERT_TRUE(c);
  EXPECT_LT(time, small_time * testing::kLinearRatio);
  EXPECT_LT(time, testing::kLargeInputLimit);
  EXPECT_EQ(logo, "https://l");
  // Every member kept, in key order.
  const auto kept = parse_json(c->branding.text());
  ASSERT_TRUE(kept);
  // count + 1 counts the generated keys plus "logo_url".
  EXPECT_EQ(kept->size(), count + 1);
  EXPECT_EQ(kept->begin().key(), testing::distinct_key(0));
  // Written with its keys sorted: the generated keys sort in index order, "logo_url" after.
  EXPECT_TRUE(written.starts_with(R"({"id":"c","name":"n","branding":{")" +
                                  testing::distinct_key(0) + R"(":0,)"));
  EXPECT_TRUE(written.ends_with(R"(,"logo_url":"https://l"}})"));
}

TEST(Records, SavedSessionRoundTrip) {
  SavedSession s{"https://central",
                 "https://recv",
                 "d1",
                 "tok",
                 "inv-1",
                 Company{"c", "Cine", Json{{"logo_url", "u"}}},
                 BusinessContext{}};
  // A newline and quotes in instructions check escaping through the round trip.
  s.context.instructions = "line\n\"two\"";
  std::string text = saved_session_json(s);
  // Saved sessions are written in a fixed field order, with the context written in full after the
  // company.
  EXPECT_TRUE(text.starts_with(R"({"central_url":"https://central","receiver_url":"https://recv",)"
                               R"("delivery_id":"d1","upload_token":"tok","invitation_id":"inv-1",)"
                               R"("company":{"id":"c","name":"Cine","branding":{"logo_url":"u"}},)"
                               R"("context":{"distributor":null,)"));
  EXPECT_EQ(text.back(), '}');
  auto back = decode_saved_session(text);
  ASSERT_TRUE(back) << back.error().full();
  EXPECT_EQ(*back, s);
  // A missing context reads as an empty one; a missing company fails.
  auto no_context = decode_saved_session(
      R"({"central_url":"a","receiver_url":"b","delivery_id":"c","upload_token":"d",)"
      R"("invitation_id":"e","company":{"id":"c","name":"n","branding":null}})");
  ASSERT_TRUE(no_context);
  EXPECT_EQ(no_context->context, BusinessContext{});
  auto no_company = decode_saved_session(
      R"({"central_url":"a","receiver_url":"b","delivery_id":"c","upload_token":"d","invitation_id":"e"})");
  ASSERT_FALSE(no_company);
  EXPECT_TRUE(no_company.error().full().starts_with("missing field `company`"));
}

TEST(Records, GrantRoundTrip) {
  // A negative expiry must round-trip, since expires_at is decoded as i64.
  Grant g{Company{"c", "n", nullptr}, "https://r/", "opaque", -5};
  auto back = decode_grant(grant_json(g));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, g);
}

TEST(Records, BodiesAreWrittenInKeyOrder) {
  // The u64 maximum is written exactly, and the manifest body's keys come out sorted, with
  // verification_level 2 written alongside local_validation.
  std::vector<ManifestFile> files{{"b.xml", 3}, {"a.mxf", 18446744073709551615u}};
  EXPECT_EQ(write_json(manifest_body("desktop 1.0.5 linux/x86_64", files, true)),
            R"({"client":"desktop 1.0.5 linux/x86_64","files":[{"path":"b.xml","size":3},)"
            R"({"path":"a.mxf","size":18446744073709551615}],"local_validation":true,)"
            R"("verification_level":2})");
  EXPECT_EQ(write_json(part_url_body("1B2M2Y8AsgTpgAmY7PhCfg==")),
            R"({"content_md5":"1B2M2Y8AsgTpgAmY7PhCfg=="})");
}

}  // namespace
}  // namespace reelhaul
