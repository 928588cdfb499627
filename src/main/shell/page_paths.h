// What the page's scheme serves for a request path (gtk/page_scheme.h hands WebKit's requests
// here): the path of the resource built into the program, and its MIME type. The path comes
// from the web view, so every byte of it is hostile. Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace reelhaul {

// The MIME type served for a file name (by its extension).
std::string_view page_content_type(std::string_view file_name);

// The resource path of a request path ("/index.html" -> "/org/reelhaul/desktop/page/index.html"),
// or empty when the path is not one the page may ask for.
std::string page_resource_path(std::string_view request_path);

}  // namespace reelhaul
