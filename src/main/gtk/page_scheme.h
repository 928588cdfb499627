// The program's own URI scheme, which serves the page built into the program.
//
// Only this scheme is ever shown in the web view. Every answer carries the page's
// content-security policy as a response header, so the page can load nothing from outside.
// The files come from the program's compressed GLib resources; nothing is read from disk.
// Main thread only.
#pragma once

#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace reelhaul::gtk {

// Not "reelhaul", which is the scheme of the links that open deliveries.
inline constexpr std::string_view kPageScheme = "reelhaul-app";
// The address of the page's entry.
inline constexpr std::string_view kPageUri = "reelhaul-app://page/index.html";
// Where the page's own addresses start; navigation anywhere else is refused.
inline constexpr std::string_view kPageOrigin = "reelhaul-app://page/";

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'";

// Registers the scheme on `context`; before any web view of that context loads anything.
void register_page_scheme(WebKitWebContext* context);

}  // namespace reelhaul::gtk
