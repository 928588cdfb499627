#include "network/error_body.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/json.h"
#include "network/network_failure.h"

namespace reelhaul {
namespace {

const std::string kCut(kEllipsis);

TEST(ScanErrorBody, SaysWhatTheBodySays) {
  struct Case {
    std::string body;
    std::string detail;
    std::string code;
    std::optional<std::uint32_t> attempts_left = std::nullopt;
    std::size_t details = 1;
  };
  const std::string bulk = "[" + std::string(10000, '[') + std::string(10000, ']') + "]";
  const Case cases[] = {
      {.body = R"({"detail":"no_access"})", .detail = R"("no_access")", .code = "no_access"},
      {.body = R"({"detail":7})", .detail = "7", .code = ""},
      {.body = R"({"detail":1e2})", .detail = "100.0", .code = ""},
      {.body = R"({"detail":null})", .detail = "null", .code = ""},
      {.body = R"({ "detail" : { "z" : 1, "a" : [1, 2] } })",
       .detail = R"({"a":[1,2],"z":1})",
       .code = ""},
      {.body = R"({"detail":{"code":"last_admin"}})",
       .detail = R"({"code":"last_admin"})",
       .code = "last_admin"},
      {.body = R"({"detail":{"detail":7,"code":"last_admin"}})",
       .detail = R"({"code":"last_admin","detail":7})",
       .code = ""},
      {.body = R"({"detail":{"detail":"invalid_code","attempts_left":3}})",
       .detail = R"({"attempts_left":3,"detail":"invalid_code"})",
       .code = "invalid_code",
       .attempts_left = 3},
      {.body = R"({"attempts_left":-1,"detail":{"attempts_left":3}})",
       .detail = R"({"attempts_left":3})",
       .code = "",
       .attempts_left = 0},
      {.body = R"({"detail":"x","attempts_left":4294967297})",
       .detail = R"("x")",
       .code = "x",
       .attempts_left = 1},
      // Everything else in the body is only checked.
      {.body = R"({"x":)" + bulk + R"(,"detail":"gone","y":{"z":"w"}})",
       .detail = R"("gone")",
       .code = "gone"},
      // A repeated key counts with its last value.
      {.body = R"({"detail":"a","detail":{"code":"b"}})",
       .detail = R"({"code":"b"})",
       .code = "b",
       .details = 2},
      // A detail whose own members repeat is not written (the value cannot be built).
      {.body = R"({"detail":{"code":"a","code":"b"}})", .detail = "", .code = "b"},
      // No detail: not JSON, not one document, not an object, no such key.
      {.body = "", .detail = "", .code = "", .details = 0},
      {.body = "not json", .detail = "", .code = "", .details = 0},
      {.body = R"({"detail":"x"} {})", .detail = "", .code = "", .details = 0},
      {.body = "{\"detail\":\"x\xFF\"}", .detail = "", .code = "", .details = 0},
      {.body = R"(["detail","x"])", .detail = "", .code = "", .details = 0},
      {.body = R"({"details":"x"})", .detail = "", .code = "", .details = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 100));
    const ErrorBody e = scan_error_body(c.body);
    EXPECT_EQ(e.detail, c.detail);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.attempts_left, c.attempts_left);
    EXPECT_EQ(e.details, c.details);
  }
}

// A detail or code longer than any real code is kept as its first bytes and an ellipsis, so
// that it is no code and costs a few bytes.
TEST(ScanErrorBody, LongDetailsAreCut) {
  const std::string a(kDetailMaxBytes, 'a');
  const std::string quoted_cut = "\"" + a.substr(1) + kCut;  // 128 bytes of JSON, then "…"
  struct Case {
    std::string body;
    std::string detail;
    std::string code;
  };
  const Case cases[] = {
      // Exactly at the bound: kept whole as a code; its JSON form (two quotes more) is cut.
      {.body = R"({"detail":")" + a + "\"}", .detail = quoted_cut, .code = a},
      {.body = R"({"detail":")" + a + "b\"}", .detail = quoted_cut, .code = a + kCut},
      {.body = R"({"detail":")" + a.substr(2) + "\"}",
       .detail = "\"" + a.substr(2) + "\"",
       .code = a.substr(2)},
      {.body = R"({"detail":{"code":")" + std::string(1 << 20, 'c') + "\"}}",
       .detail = R"({"code":")" + std::string(kDetailMaxBytes - 9, 'c') + kCut,
       .code = std::string(kDetailMaxBytes, 'c') + kCut},
      // Not a text: the first bytes of its compact form, white space dropped.
      {.body = R"({"detail":[)" + std::string(1 << 20, '[') + std::string(1 << 20, ']') + "]}",
       .detail = std::string(kDetailMaxBytes, '[') + kCut,
       .code = ""},
      {.body = "{\"detail\": [ 1 ,\n 2 " + std::string(1000, ' ') + "]}",
       .detail = "[1,2]",
       .code = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    const ErrorBody e = scan_error_body(c.body);
    EXPECT_EQ(e.detail, c.detail);
    EXPECT_EQ(e.code, c.code);
  }
}

TEST(ReplyDetail, ALongDetailIsCutAndARepeatedOneIsNone) {
  EXPECT_EQ(reply_detail(R"({"detail":")" + std::string(1 << 20, 'x') + "\"}"),
            "\"" + std::string(kDetailMaxBytes - 1, 'x') + kCut);
  EXPECT_EQ(reply_detail(R"({"detail":"x","detail":"x"})"), "");
  // Repeated keys elsewhere are not looked for.
  EXPECT_EQ(reply_detail(R"({"a":1,"a":2,"detail":"x"})"), "\"x\"");
}

}  // namespace
}  // namespace reelhaul
