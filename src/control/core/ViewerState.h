// State shared by every viewer in the process: language, separators, current drawing and the zone
// table. ProgName, DataFolder and SystemCharset live in MUtil::context().
#pragma once

#include "control/core/Zones.h"

#include <QChar>
#include <QColor>
#include <QString>

#include <array>

namespace kx {

struct ViewerState
{
    int CurrentLanguage = 1;
    QString LanguageSection = QStringLiteral("lingua1");
    QString ZoneSeparator = QStringLiteral("|");
    QChar TokenSeparator = u',';
    QString CurrentDrawingKey;
    QString CurrentImageFile;
    ZoneTable zones;
};

ViewerState &viewerState();

// Row colours of hovered parts, entries 1..10 (entry 0 unused). Rows 0..4 use entries 1..5.
inline constexpr std::array<QRgb, 11> HighlightColours = {
    0xff000000, // unused
    0xff0000ff, // 1: 0, 0, 255
    0xff008000, // 2: 0, 128, 0
    0xffff0000, // 3: 255, 0, 0
    0xffff00ff, // 4: 255, 0, 255
    0xff000064, // 5: 0, 0, 100
    0xff808000, // 6: 128, 128, 0
    0xff00ffff, // 7: 0, 255, 255
    0xff7d7d00, // 8: 125, 125, 0
    0xff7d0000, // 9: 125, 0, 0
    0xff00007d, // 10: 0, 0, 125
};

// An outline drawn in this colour is taken off the overlay.
inline constexpr QRgb EraseColour = 0xffffffff;

} // namespace kx
