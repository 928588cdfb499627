/*
 * Tests read_command_args with parsed JSON arguments and a list of ArgSpecs. It checks which
 * argument a refusal names and the exact text it gives when an argument is missing or mistyped. It
 * also checks that values come back in the order of the specs whatever the object's key order, and
 * how optional text treats absence, null and empty text.
 */
#include "shell/command_args.h"

#include <gtest/gtest.h>

namespace reelhaul {
namespace {

// A text then a boolean, so the cases below can show that the first failing spec in this order is
// the one reported.
constexpr ArgSpec kAbandon[] = {{"id", ArgKind::Text}, {"confirmed", ArgKind::Boolean}};
constexpr ArgSpec kFilter[] = {{"organization", ArgKind::OptionalText}};
constexpr ArgSpec kSignIn[] = {{"email", ArgKind::Text}};

// One refused call: the command named in the error, the specs read, the arguments as JSON text,
// and the whole error expected.
struct RejectCase {
  const char* name;
  std::string_view command;
  std::span<const ArgSpec> specs;
  const char* args;
  const char* error;
};

TEST(CommandArgs, RefusesTheFirstMissingOrMistypedArgumentWithTheBridgeText) {
  // Every error has the form "invalid args `key` for command `name`: " followed by either a
  // missing-key text or "invalid type: ..., expected ...". Arguments that are not an object give
  // the same missing-key text as an empty object. An optional text expects "option".
  const RejectCase cases[] = {
      {.name = "missing text",
       .command = "sign_in",
       .specs = kSignIn,
       .args = "{}",
       .error = "invalid args `email` for command `sign_in`: command sign_in missing required key "
                "email"},
      {.name = "null text",
       .command = "sign_in",
       .specs = kSignIn,
       .args = R"({"email":null})",
       .error =
           "invalid args `email` for command `sign_in`: invalid type: null, expected a string"},
      {.name = "number for text",
       .command = "sign_in",
       .specs = kSignIn,
       .args = R"({"email":5})",
       .error = "invalid args `email` for command `sign_in`: invalid type: integer `5`, expected a "
                "string"},
      {.name = "arguments that are not an object",
       .command = "sign_in",
       .specs = kSignIn,
       .args = "[\"a@b.c\"]",
       .error = "invalid args `email` for command `sign_in`: command sign_in missing required key "
                "email"},
      {.name = "text for a boolean, after a valid id",
       .command = "abandon_upload",
       .specs = kAbandon,
       .args = R"({"id":"d1","confirmed":"yes"})",
       .error =
           "invalid args `confirmed` for command `abandon_upload`: invalid type: string \"yes\", "
           "expected a boolean"},
      {.name = "the first bad argument is named",
       .command = "abandon_upload",
       .specs = kAbandon,
       .args = R"({"confirmed":1})",
       .error = "invalid args `id` for command `abandon_upload`: command abandon_upload missing "
                "required key id"},
      {.name = "missing boolean",
       .command = "abandon_upload",
       .specs = kAbandon,
       .args = R"({"id":"d1"})",
       .error =
           "invalid args `confirmed` for command `abandon_upload`: command abandon_upload missing "
           "required key confirmed"},
      {.name = "null boolean",
       .command = "abandon_upload",
       .specs = kAbandon,
       .args = R"({"id":"d1","confirmed":null})",
       .error = "invalid args `confirmed` for command `abandon_upload`: invalid type: null, "
                "expected a boolean"},
      {.name = "number for an optional text",
       .command = "set_filter",
       .specs = kFilter,
       .args = R"({"organization":7})",
       .error = "invalid args `organization` for command `set_filter`: invalid type: integer `7`, "
                "expected option"},
      {.name = "object for an optional text",
       .command = "set_filter",
       .specs = kFilter,
       .args = R"({"organization":{}})",
       .error = "invalid args `organization` for command `set_filter`: invalid type: map, expected "
                "option"},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto args = parse_json(c.args);
    // Asserting on the parse keeps a mistake in the test's own JSON apart from a refusal by the
    // reader.
    ASSERT_TRUE(args);
    // The result converts to false when refused and carries its message in error().
    auto read = read_command_args(c.command, c.specs, *args);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(CommandArgs, ReadsValuesInOrderAndIgnoresOtherKeys) {
  // Keys come in another order than the specs, with an extra array member, so the order must come
  // from the specs and unknown keys must be skipped.
  auto args = parse_json(R"({"extra":[1,2],"confirmed":true,"id":"  D1 é "})");
  ASSERT_TRUE(args);
  auto read = read_command_args("abandon_upload", kAbandon, *args);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  // Each value is a variant indexed like the specs; index 0 is the id, with its spaces, case and
  // accent kept.
  EXPECT_EQ(std::get<std::string>((*read)[0]), "  D1 é ") << "text reaches the workspace unchanged";
  EXPECT_TRUE(std::get<bool>((*read)[1]));
}

TEST(CommandArgs, OptionalTextReadsMissingAndNullAsNone) {
  struct Case {
    const char* args;
    std::optional<std::string> expected;
  };
  // Missing and null both give nullopt, while an empty string stays a present empty value, so the
  // two remain distinct.
  const Case cases[] = {
      {.args = "{}", .expected = std::nullopt},
      {.args = R"({"organization":null})", .expected = std::nullopt},
      {.args = R"({"organization":""})", .expected = std::string()},
      {.args = R"({"organization":"org-1"})", .expected = std::string("org-1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto args = parse_json(c.args);
    ASSERT_TRUE(args);
    auto read = read_command_args("set_filter", kFilter, *args);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<std::optional<std::string>>((*read)[0]), c.expected);
  }
}

}  // namespace
}  // namespace reelhaul
