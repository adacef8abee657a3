// The HTML pages of the server: the host page that holds the viewer, the search page and the
// print page.
#pragma once

#include "HttpMessage.h"

#include <string>

namespace kxs {

class Catalogue;

// Identifier of the viewer class in the host page's object element.
inline constexpr const char *kViewerClassId = "clsid:3C7E5B1A-9D42-4F6B-8E21-5A0C7D9F4B13";
inline constexpr const char *kViewerProgId = "Kestrix.xRicambi";

// `base` is the path the catalogue is served under: "" at the root, "/NAME" otherwise.
std::string hostPage(Catalogue &cat, const std::string &base);
// Query: img (drawing code, "*" or "" = all), lng, lst, cod, des; cod and des take the
// wildcards of the viewer's own search ("*", "?", "#", "[list]").
std::string searchPage(Catalogue &cat, const Query &q, const std::string &base);
// Query: img (picture file name), lng, lst.
std::string printPage(Catalogue &cat, const Query &q, const std::string &base);

} // namespace kxs
