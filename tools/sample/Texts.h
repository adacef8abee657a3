// Every text of the demo catalogue in its five languages: interface captions for the catalogue
// INI file, category names and the words that make up article descriptions.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <vector>

namespace sample {

constexpr int LanguageCount = 5;
using Tr = std::array<QString, LanguageCount>; // Italiano, English, Deutsch, Français, Español

// Display names for "Des.Lingua 1".."5".
const Tr &languageNames();
// Short language tags used in file names (it, en, de, fr, es).
const Tr &languageTags();

// Key and its five translations; the Italian text is the design wording the viewer falls back to.
struct Caption
{
    Caption(const char *k, Tr t) : key(QString::fromUtf8(k)), text(std::move(t)) {}
    QString key;
    Tr text;
};
const std::vector<Caption> &captions();

// Kinds of part that the drawings know how to draw.
enum class PartKind {
    Housing,
    Cover,
    Shaft,
    Gear,
    Bearing,
    Washer,
    Bolt,
    Nut,
    Spring,
    Seal,
    Spacer,
    Impeller,
    Rotor,
    Count
};
constexpr int PartKindCount = int(PartKind::Count);

// Upper-case noun of a part kind in each language (catalogue descriptions are upper case, as the
// search page compares them with upper-cased search texts).
const Tr &partNoun(PartKind kind);

// Product families: category names and the drawing-code prefix.
struct Family
{
    Family(const char *p, Tr n) : prefix(QString::fromUtf8(p)), name(std::move(n)) {}
    QString prefix;
    Tr name;
};
const std::vector<Family> &families();

// "Gruppo 7", "Group 7", ... for catalogues with more categories than named families.
Tr numberedGroup(int n);

} // namespace sample
