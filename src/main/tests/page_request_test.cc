// What the page may ask of the program through its scheme and its bridge: the request paths
// served, and the messages read.
#include <gtest/gtest.h>

#include <string>

#include "shell/page_message.h"
#include "shell/page_paths.h"

namespace reelhaul {
namespace {

TEST(PagePaths, OnlyPlainNamesUnderThePageFolderAreServed) {
  struct Case {
    std::string path;
    std::string resource;  // empty: refused
  };
  const Case cases[] = {
      {"/index.html", "/org/reelhaul/desktop/page/index.html"},
      {"/assets/index-DFNfuJxE.js", "/org/reelhaul/desktop/page/assets/index-DFNfuJxE.js"},
      {"", ""},
      {"index.html", ""},
      {"/", ""},
      {"/assets/", ""},
      {"/.hidden", ""},
      {"/assets/../index.html", ""},
      {"//index.html", ""},
      {"/a%2e%2e/x", ""},
      {"/index.html?x=1", ""},
      {std::string("/index.html\0.js", 15), ""},
      {"/caf\xc3\xa9.html", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(page_resource_path(c.path), c.resource);
  }
  EXPECT_EQ(page_content_type("/org/reelhaul/desktop/page/index.html"), "text/html");
  EXPECT_EQ(page_content_type("/x/a.woff2"), "font/woff2");
  EXPECT_EQ(page_content_type("/x/a.exe"), "application/octet-stream");
}

TEST(PageMessage, ACommandNamedByTextWithItsArguments) {
  auto full = read_page_message(R"({"command":"open_delivery","args":{"id":"x"},"extra":1})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->command, "open_delivery");
  EXPECT_EQ(full->args, Json({{"id", "x"}}));
  auto bare = read_page_message(R"({"command":"view"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, Json::object());
  // Arguments of another type travel as they are; the command's reading refuses them.
  auto listed = read_page_message(R"({"command":"view","args":[1]})");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->args.is_array());
  for (const char* text : {"", "null", "[]", R"({"args":{}})", R"({"command":5})",
                           R"({"command":"a","command":"b"})", R"({"command":"view"} x)"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_page_message(text));
  }
}

TEST(PageMessage, ATextLongerThanTheCapIsRefusedUnread) {
  // A command whose note fills the text to the cap exactly, then one byte more.
  const std::string head = R"({"command":"save_note","args":{"note":")";
  const std::string tail = R"("}})";
  const std::string at_cap =
      head + std::string(kMaxPageMessageBytes - head.size() - tail.size(), 'n') + tail;
  ASSERT_EQ(at_cap.size(), kMaxPageMessageBytes);
  auto read = read_page_message(at_cap);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->command, "save_note");
  const std::string over =
      head + std::string(kMaxPageMessageBytes + 1 - head.size() - tail.size(), 'n') + tail;
  EXPECT_FALSE(read_page_message(over));
}

}  // namespace
}  // namespace reelhaul
