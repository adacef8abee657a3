// The HTML pages of the server: the host page that holds the viewer, the search page and the
// print page.
#pragma once

#include <map>
#include <string>

namespace kxs {

class Catalogue;

// Identifier of the viewer class in the host page's object element.
inline constexpr const char *kViewerClassId = "clsid:3C7E5B1A-9D42-4F6B-8E21-5A0C7D9F4B13";
inline constexpr const char *kViewerProgId = "Kestrix.xRicambi";

using Query = std::multimap<std::string, std::string>;

std::string hostPage(Catalogue &cat);
// Query: img (drawing code, "*" or "" = all), lng, lst, cod, des.
std::string searchPage(Catalogue &cat, const Query &q);
// Query: img (picture file name), lng, lst.
std::string printPage(Catalogue &cat, const Query &q);

} // namespace kxs
