/*
 * Converts a page's name/value parameter pairs into a property map for the control. Each name is
 * trimmed and kept only the first time it appears, ignoring case. It is then looked up in a fixed
 * table of known keys, whose kind picks the reader: readSwitch, readWhole, QFont::fromString, or
 * the text as given.
 */
#include "host/ObjectParams.h"

#include "control/core/PropertyBag.h"

#include <QFont>

#include <optional>

namespace kxhost {

namespace {

enum class Kind { Text, Switch, Whole, Font };

// Holds a reference to the key constant itself, so a match is stored under the control's own
// spelling rather than the page's.
struct Known
{
    const QString &key;
    Kind kind;
};

// Examples: " TRUE " gives true, "0.0" gives false, "2" gives true, and "yes" gives nullopt.
std::optional<bool> readSwitch(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok) return v != 0;
    return std::nullopt;
}

// Examples: "&HFF&" gives 255, and "&HFFFFFFFF" gives int -1. Decimal "12" gives 12, while "1e3"
// or a number beyond int range fails toInt and gives nullopt.
std::optional<int> readWhole(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (t.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) {
        QString digits = t.mid(2);
        if (digits.endsWith(QLatin1Char('&'))) digits.chop(1);
        const qint64 v = digits.toLongLong(&ok, 16);
        // Colours are written as unsigned 32-bit hex; keep their bits.
        if (ok && v >= 0 && v <= 0xffffffffLL) return int(quint32(v));
        return std::nullopt;
    }
    const int v = t.toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

} // namespace

QVariantMap propertiesFromParams(const ParamList &params)
{
    using namespace kx;
    const Known known[] = {
        {PropKeys::BackColor, Kind::Whole}, {PropKeys::ForeColor, Kind::Whole},
        {PropKeys::Enabled, Kind::Switch},  {PropKeys::Font, Kind::Font},
        {PropKeys::BackStyle, Kind::Whole}, {PropKeys::BorderStyle, Kind::Whole},
        {PropKeys::Listino, Kind::Text},    {PropKeys::Offline, Kind::Switch},
    };

    QVariantMap out;
    QStringList seen;
    for (const auto &[rawName, value] : params) {
        const QString name = rawName.trimmed();
        if (name.isEmpty() || seen.contains(name, Qt::CaseInsensitive)) continue;
        // The name is marked seen before its value is read, so a first occurrence whose value does
        // not parse still hides any later repeat.
        seen << name;

        const Known *match = nullptr;
        for (const Known &k : known) {
            if (k.key.compare(name, Qt::CaseInsensitive) == 0) {
                match = &k;
                break;
            }
        }
        if (!match) {
            // An unknown name keeps the trimmed spelling it had in the page.
            out.insert(name, value);
            continue;
        }
        switch (match->kind) {
        case Kind::Text:
            out.insert(match->key, value);
            break;
        case Kind::Switch:
            if (auto b = readSwitch(value)) out.insert(match->key, *b);
            break;
        case Kind::Whole:
            if (auto n = readWhole(value)) out.insert(match->key, *n);
            break;
        case Kind::Font: {
            QFont f;
            // A font string that QFont cannot read leaves the key out.
            if (f.fromString(value)) out.insert(match->key, f);
            break;
        }
        }
    }
    return out;
}

} // namespace kxhost
