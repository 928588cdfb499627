// The messages the page posts to the command bridge: the message itself, then its arguments
// read as every kind of argument a command can take.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "shell/command_args.h"
#include "shell/page_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelhaul;
  auto message = read_page_message(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!message) return 0;
  static constexpr std::string_view kLists[] = {"members", "deliveries"};
  static constexpr ArgSpec kSpecs[] = {
      {.key = "id", .kind = ArgKind::Text},
      {.key = "enabled", .kind = ArgKind::Boolean},
      {.key = "email", .kind = ArgKind::OptionalText},
      {.key = "from", .kind = ArgKind::Index},
      {.key = "list", .kind = ArgKind::Text, .one_of = kLists},
  };
  for (std::size_t count = 1; count <= std::size(kSpecs); ++count) {
    auto values = read_command_args(message->command, std::span(kSpecs, count), message->args);
    if (!values) {
      // The bridge's error names the command.
      FUZZ_CHECK(values.error().find("for command `" + message->command + "`") !=
                 std::string::npos);
      continue;
    }
    FUZZ_CHECK(values->size() == count);
    FUZZ_CHECK(std::holds_alternative<std::string>((*values)[0]));
    if (count > 1) FUZZ_CHECK(std::holds_alternative<bool>((*values)[1]));
    if (count > 3) FUZZ_CHECK(std::holds_alternative<std::uint32_t>((*values)[3]));
    if (count > 4) {
      const auto& list = std::get<std::string>((*values)[4]);
      FUZZ_CHECK(list == "members" || list == "deliveries");
    }
  }
  return 0;
}
