// Start-up rules, the picture holder, and the drawing surface's outlines under the hover pass.
#include "control/core/HoverPass.h"
#include "control/core/ViewerState.h"
#include "control/tasks/StartupRules.h"
#include "control/view/DrawingSurface.h"
#include "control/view/PictureHolder.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kx::tasks;
using namespace Qt::StringLiterals;

TEST(StartupRules, ServerAddressFromPageAddress)
{
    EXPECT_EQ(AppUrlFromPageUrl(u"http://127.0.0.1:8080/cat/index.htm"_s),
              u"http://127.0.0.1:8080/cat"_s);
    EXPECT_EQ(AppUrlFromPageUrl(u"http://127.0.0.1:8080/"_s), u"http://127.0.0.1:8080"_s);
    EXPECT_EQ(AppUrlFromPageUrl(u"index.htm"_s), u"index.htm"_s);
}

TEST(StartupRules, PriceListFromSetting)
{
    const struct
    {
        QString stored, expected;
    } cases[] = {{u"0"_s, u"0"_s},   {u"007"_s, u"7"_s}, {u"3abc"_s, u"3"_s},
                 {u"abc"_s, u"0"_s}, {u""_s, u"0"_s},    {u" 12 "_s, u"12"_s}};
    for (const auto &c : cases)
        EXPECT_EQ(ListinoFromSetting(c.stored), c.expected) << qPrintable(c.stored);
}

TEST(StartupRules, VersionCaption)
{
    EXPECT_EQ(VersionCaption(1, 0, 40), u" v. 1.0.40"_s);
}

// A JPEG whose header claims 60000 x 60000 pixels: the header is patched, the data stay small.
static QByteArray jpegClaiming(int w, int h)
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::white);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG");
    for (qsizetype i = 0; i + 8 < bytes.size(); ++i) {
        if (uchar(bytes[i]) == 0xFF && uchar(bytes[i + 1]) == 0xC0) {
            bytes[i + 5] = char(h >> 8);
            bytes[i + 6] = char(h & 0xff);
            bytes[i + 7] = char(w >> 8);
            bytes[i + 8] = char(w & 0xff);
            break;
        }
    }
    return bytes;
}

TEST(PictureHolder, RefusesWhatIsNoPictureOrAbsurdlyLarge)
{
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QByteArray &data) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return f.fileName();
    };
    kx::view::PictureHolder holder;
    EXPECT_FALSE(holder.open(dir.filePath(u"missing.jpg"_s)));
    EXPECT_FALSE(holder.open(write(u"text.jpg"_s, "not a picture at all")));
    EXPECT_FALSE(holder.open(write(u"huge.jpg"_s, jpegClaiming(60000, 60000))));
    EXPECT_TRUE(holder.isNull());
    // Sizes a drawing really has are read.
    ASSERT_TRUE(holder.open(write(u"wide.jpg"_s, jpegClaiming(4000, 3000))));
    EXPECT_EQ(holder.naturalSize(), QSize(4000, 3000));
}

TEST(PictureHolder, DecodesAtTheDisplayedSizeThenInFullWhenZoomed)
{
    QTemporaryDir dir;
    QImage img(1600, 1200, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.fillRect(QRect(0, 0, 800, 600), Qt::black); // top-left quarter black
    }
    const QString path = dir.filePath(u"d.png"_s);
    ASSERT_TRUE(img.save(path));

    kx::view::PictureHolder holder;
    ASSERT_TRUE(holder.open(path));
    ASSERT_TRUE(holder.prepare(QSize(400, 300)));
    EXPECT_EQ(holder.sourceFor(QSize(400, 300)).size(), QSize(400, 300));

    const QPixmap &small = holder.scaled(QSize(400, 300));
    ASSERT_EQ(small.size(), QSize(400, 300));
    const QImage s = small.toImage();
    EXPECT_EQ(QColor(s.pixel(100, 100)), QColor(Qt::black));
    EXPECT_EQ(QColor(s.pixel(300, 250)), QColor(Qt::white));
    // The same size again is the cached copy, not a new scaling.
    EXPECT_EQ(holder.scaled(QSize(400, 300)).cacheKey(), small.cacheKey());

    // A zoom beyond the decoded copy reads the whole picture.
    const QPixmap &big = holder.scaled(QSize(1760, 1320));
    EXPECT_EQ(big.size(), QSize(1760, 1320));
    EXPECT_EQ(holder.sourceFor(QSize(1760, 1320)).size(), QSize(1600, 1200));

    // Displays too large to cache give no copy; the decoded picture serves them in parts.
    EXPECT_TRUE(holder.scaled(QSize(20000, 15000)).isNull());
    EXPECT_FALSE(holder.sourceFor(QSize(20000, 15000)).isNull());
}

namespace {

// The viewer's sink: DrawZone goes to the surface, the rows are not looked at.
class SurfaceSink : public kx::HoverSink
{
public:
    SurfaceSink(kx::view::DrawingSurface &s, kx::ZoneTable &t) : surface(s), table(t) {}
    void drawZone(int16_t index, QRgb colour) override { surface.drawZone(table, index, colour); }
    void setRow(int, QRgb, const QString &, const QString &, MUtil::Currency) override {}
    void clearRow(int) override {}
    kx::view::DrawingSurface &surface;
    kx::ZoneTable &table;
};

QString square(int x, int y, int s, const QString &code)
{
    return u"5,%1;%2,%3;%2,%3;%4,%1;%4,%1;%2,%5"_s.arg(x).arg(y).arg(x + s).arg(y + s).arg(code);
}

} // namespace

// An open outline taken out of the table mid-pass renumbers the list; the surface erases what it
// drew all the same, and nothing stays outlined once the pointer leaves the zones.
TEST(DrawingSurface, OutlinesGoWhenThePointerLeavesWhateverTheRenumbering)
{
    const QString openS = u"5,500;500,600;500,600;600,500;600,500;501,S"_s;
    const struct
    {
        const char *what;
        QStringList zones;
        int outlinedAtHit;
    } cases[] = {
        {"open twin before the hit",
         {openS, square(900, 900, 10, u"T"_s), square(0, 0, 100, u"S"_s)},
         1},
        {"open twin before the hit and a closed one after it",
         {square(900, 900, 10, u"T"_s), openS, square(0, 0, 100, u"S"_s),
          square(700, 700, 10, u"s"_s)},
         2},
        {"open zone under the pointer before the hit",
         {u"5,0;0,100;0,100;100,0;100,0;1,O"_s, square(0, 0, 100, u"B"_s),
          square(0, 0, 100, u"C"_s)},
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        kx::ZoneTable table;
        kx::LoadZones(table, c.zones.join(u'|'), u"|"_s, u',');
        kx::view::DrawingSurface surface;
        surface.resize(200, 200);
        kx::HoverState state;
        SurfaceSink sink(surface, table);
        kx::PointerMove(state, table, 50, 50, sink);
        EXPECT_EQ(surface.outlineCount(), c.outlinedAtHit);
        kx::PointerMove(state, table, 1500, 1500, sink);
        EXPECT_EQ(surface.outlineCount(), 0) << "an outline stayed";
    }
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
