#include "i18n/translate.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace reelhaul {
namespace {

const TextArg* find_arg(std::span<const TextArg> args, std::string_view name) {
  for (const TextArg& arg : args) {
    if (arg.name == name) return &arg;
  }
  return nullptr;
}

// `number` (an optional "-", digits, and an optional fraction after a separator that is not a
// digit) with the language's group separator between each three digits of its whole part.
std::string group_whole_part(std::string_view number, Language language) {
  const std::size_t first = !number.empty() && number.front() == '-' ? 1 : 0;
  std::size_t end = first;
  while (end < number.size() && number[end] >= '0' && number[end] <= '9') ++end;
  const std::size_t digits = end - first;
  if (digits <= 3) return std::string(number);
  const std::string separator = translate(language, "format.group_separator");
  std::string out;
  out.reserve(number.size() + digits / 3 * separator.size());
  out.append(number.substr(0, first));
  for (std::size_t i = first; i < end; ++i) {
    if (i > first && (end - i) % 3 == 0) out += separator;
    out.push_back(number[i]);
  }
  out.append(number.substr(end));
  return out;
}

}  // namespace

std::string_view lookup_template(const Catalog& own, const Catalog& english, std::string_view key) {
  if (auto it = own.find(key); it != own.end()) return it->second;
  if (auto it = english.find(key); it != english.end()) return it->second;
  return key;
}

std::string translate(Language language, std::string_view key, std::span<const TextArg> args) {
  return fill_placeholders(
      lookup_template(language_catalog(language), language_catalog(Language::English), key), args);
}

std::string fill_placeholders(std::string_view tmpl, std::span<const TextArg> args) {
  std::string out;
  out.reserve(tmpl.size());
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    std::size_t open = tmpl.find('{', pos);
    if (open == std::string_view::npos) {
      out.append(tmpl.substr(pos));
      break;
    }
    out.append(tmpl.substr(pos, open - pos));
    std::size_t close = tmpl.find('}', open + 1);
    if (close != std::string_view::npos) {
      if (const TextArg* arg = find_arg(args, tmpl.substr(open + 1, close - open - 1))) {
        out.append(arg->value);
        pos = close + 1;
        continue;
      }
    }
    // No closing brace, or no argument of that name: the brace is ordinary text, and scanning
    // goes on just after it (a later "{" inside the name may still start a placeholder).
    out.push_back('{');
    pos = open + 1;
  }
  return out;
}

bool plural_is_one(Language language, std::uint64_t count) {
  if (shown_language(language) == Language::French) return count <= 1;
  return count == 1;
}

std::string translate_plural(std::string_view base_key, std::uint64_t count,
                             std::span<const TextArg> args) {
  Language language = current_language();
  std::string key(base_key);
  key += plural_is_one(language, count) ? ".one" : ".other";
  std::vector<TextArg> all;
  all.reserve(args.size() + 1);
  all.emplace_back("count", format_count(count, language));
  all.insert(all.end(), args.begin(), args.end());
  return translate(language, key, all);
}

std::string format_decimal(double value, unsigned decimals, Language language) {
  decimals = std::min(decimals, 65535u);
  // Room for the integer digits of the largest double (309), the sign, the point and the
  // decimals.
  std::string text(decimals + 320, '\0');
  auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value,
                                 std::chars_format::fixed, static_cast<int>(decimals));
  if (ec != std::errc()) return {};
  text.resize(static_cast<std::size_t>(end - text.data()));
  std::string separator = translate(language, "format.decimal_separator");
  if (separator == ".") return text;
  std::string out;
  out.reserve(text.size() + separator.size());
  for (char c : text) {
    if (c == '.') {
      out += separator;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string format_decimal(double value, unsigned decimals) {
  return format_decimal(value, decimals, current_language());
}

std::string format_count(std::uint64_t count, Language language) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
  return group_whole_part(std::string_view(digits, static_cast<std::size_t>(end - digits)),
                          language);
}

std::string format_count(std::uint64_t count) {
  return format_count(count, current_language());
}

std::string format_grouped_decimal(double value, unsigned decimals, Language language) {
  return group_whole_part(format_decimal(value, decimals, language), language);
}

std::string format_grouped_decimal(double value, unsigned decimals) {
  return format_grouped_decimal(value, decimals, current_language());
}

}  // namespace reelhaul
