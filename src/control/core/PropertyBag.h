// The control's saved properties: named values, each with a default that is not stored.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace kx {

class PropertyBag
{
public:
    PropertyBag() = default;
    explicit PropertyBag(QVariantMap values) : mValues(std::move(values)) {}

    // The stored value, or `def` when the name is absent.
    QVariant read(const QString &name, const QVariant &def) const;
    // Stores `value`; a value equal to `def` is not stored (an earlier one is dropped).
    void write(const QString &name, const QVariant &value, const QVariant &def);

    bool contains(const QString &name) const { return mValues.contains(name); }
    const QVariantMap &values() const { return mValues; }

private:
    QVariantMap mValues;
};

// Keys and defaults of the control's saved properties, in restore order ("BackColor" is saved
// but not restored).
namespace PropKeys {
inline const QString BackColor = QStringLiteral("BackColor");
inline const QString ForeColor = QStringLiteral("ForeColor");
inline const QString Enabled = QStringLiteral("Enabled");
inline const QString Font = QStringLiteral("Font");
inline const QString BackStyle = QStringLiteral("BackStyle");
inline const QString BorderStyle = QStringLiteral("BorderStyle");
inline const QString Listino = QStringLiteral("Listino");
inline const QString Offline = QStringLiteral("Offline");
} // namespace PropKeys

namespace PropDefaults {
inline constexpr int BackColor = 15792383; // &H00BBGGRR: red 255, green 248, blue 240
inline constexpr int ForeColor = 0;
inline constexpr bool Enabled = false;
inline constexpr int BackStyle = 0;
inline constexpr int BorderStyle = 0;
inline const QString Listino = QString();
inline constexpr bool Offline = false;
} // namespace PropDefaults

} // namespace kx
