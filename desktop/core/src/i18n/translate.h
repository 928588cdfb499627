// Translation: a catalog key and named arguments become the text that the user reads.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "i18n/catalog.h"
#include "i18n/language.h"

namespace reelhaul {

// One named argument of a text. The value is kept in its text form: a text unchanged, a whole
// number in decimal digits without grouping.
struct TextArg {
  std::string name;
  std::string value;

  TextArg(std::string_view arg_name, std::string_view text) : name(arg_name), value(text) {}
  TextArg(std::string_view arg_name, const char* text) : name(arg_name), value(text) {}
  TextArg(std::string_view arg_name, const std::string& text) : name(arg_name), value(text) {}
  template <std::integral N>
  requires(!std::same_as<N, bool> && !std::same_as<N, char>)
      TextArg(std::string_view arg_name, N number)
      : name(arg_name) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    value.assign(digits, end);
  }
};

// The key's text in the language's catalog, else in the English one, else the key itself, with
// every placeholder "{name}" that an argument names replaced by the first such argument's
// value. Placeholders without an argument stay as written; values are not scanned again.
// `language` 0 to 3 (any other value reads English).
std::string translate(Language language, std::string_view key, std::span<const TextArg> args);
inline std::string translate(Language language, std::string_view key,
                             std::initializer_list<TextArg> args = {}) {
  return translate(language, key, std::span<const TextArg>(args.begin(), args.size()));
}

// `translate` in the current language.
inline std::string translate_current(std::string_view key, std::span<const TextArg> args) {
  return translate(current_language(), key, args);
}
inline std::string translate_current(std::string_view key,
                                     std::initializer_list<TextArg> args = {}) {
  return translate(current_language(), key, args);
}

// The steps of `translate`, apart: the template of `key` in `own`, else in `english`, else the
// key itself; and the template with its placeholders filled from `args`.
std::string_view lookup_template(const Catalog& own, const Catalog& english, std::string_view key);
std::string fill_placeholders(std::string_view tmpl, std::span<const TextArg> args);

// The plural key "<base>.one" or "<base>.other" for `count` in the current language (French
// takes "one" for 0 and 1, the others for exactly 1), with a first argument "count" = count
// written by `format_count`, followed by `args`. The form is chosen on the number itself.
std::string translate_plural(std::string_view base_key, std::uint64_t count,
                             std::span<const TextArg> args);
inline std::string translate_plural(std::string_view base_key, std::uint64_t count,
                                    std::initializer_list<TextArg> args = {}) {
  return translate_plural(base_key, count, std::span<const TextArg>(args.begin(), args.size()));
}

// Whether `count` takes the "one" form in `language`.
bool plural_is_one(Language language, std::uint64_t count);

// `value` in fixed-point notation with exactly `decimals` digits after the separator (none and
// no separator for 0), rounded to nearest with ties to even, "-" for a negative value, no
// grouping; the separator is the language's "format.decimal_separator". Independent of the C
// library's locale.
std::string format_decimal(double value, unsigned decimals, Language language);
// `format_decimal` in the current language.
std::string format_decimal(double value, unsigned decimals);

// How a number is written in a sentence. A whole number with its digits grouped by three in the
// language's way ("format.group_separator"): "250,000", "250 000" (a narrow no-break space),
// "250.000". Years, codes and other numbers that name rather than count stay plain `TextArg`s.
std::string format_count(std::uint64_t count, Language language);
std::string format_count(std::uint64_t count);
// `format_decimal` with the digits of the whole part grouped as `format_count` groups them:
// "1,234.56", "1 234,56", "1.234,56".
std::string format_grouped_decimal(double value, unsigned decimals, Language language);
std::string format_grouped_decimal(double value, unsigned decimals);

}  // namespace reelhaul
