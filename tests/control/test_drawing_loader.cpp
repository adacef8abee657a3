// Loading a drawing without a window, against kestrix-server on 127.0.0.1 (and once from a data
// folder offline): the record, the picture or the placeholder, the zones with their prices.
#include "MessageRecorder.h"
#include "QtPrint.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "control/core/Zones.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"
#include "control/tasks/DrawingLoader.h"
#include "control/ui/UiServices.h"
#include "util/MUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace kxtest;
using namespace Qt::StringLiterals;

namespace {

TempHome *gHome = nullptr;

// The first row of `list` whose `field` is `value`.
std::unique_ptr<xmlRecordset> rowOf(const QString &list, const QString &field, const QString &value)
{
    auto rs = std::make_unique<xmlRecordset>();
    rs->Carica(MUtil::ReadTextFile(list));
    for (rs->riga = 0; rs->riga < rs->nrRighe(); ++rs->riga)
        if (rs->GetCampo(field).trimmed() == value) return rs;
    return nullptr;
}

// The demo catalogue served, and an empty data folder for its files.
struct Online
{
    SampleCatalogue sample;
    std::unique_ptr<ServerProcess> server;
    xHttp link;
    QString folder = gHome->dataHome() + u"/Quarvel/Loader"_s;

    bool start()
    {
        if (!sample.fromDemo()) return false;
        server = std::make_unique<ServerProcess>(sample.path(), QStringList{u"--faults"_s});
        QDir().mkpath(folder);
        auto &ctx = MUtil::context();
        ctx.ProgName = u"Loader"_s;
        ctx.DataFolder = folder;
        link.AppUrl = server->baseUrl();
        link.Offline = false;
        return server->isRunning();
    }
    QString lists() const { return sample.path() + u"/lists/1/"_s; }
    QByteArray requests() const { return server->get(u"/__requests"_s).body; }
    void clearRequests() const { server->post(u"/__requests"_s, {}); }
};

} // namespace

TEST(DrawingLoader, RecordPictureZonesAndPrices)
{
    Online on;
    ASSERT_TRUE(on.start()) << qPrintable(on.server->errorOutput());
    MessageRecorder ui;
    kx::tasks::DrawingLoader loader(on.link);

    const kx::tasks::DrawingRecord r = loader.readRecord(u"rd-110"_s); // keys match without case
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.imageFile, u"RD-110.jpg"_s);
    ASSERT_FALSE(r.memo.isEmpty());
    EXPECT_TRUE(r.memo.startsWith(u"16,203.8;1236.2,"_s));

    EXPECT_TRUE(loader.fetchPicture(r.imageFile));
    EXPECT_EQ(kxtest::readFileOrMissing(on.folder + u"/RD-110.jpg"_s),
              kxtest::readFileOrMissing(on.sample.path() + u"/dati/RD-110.jpg"_s));

    // Every coded zone gets its article's description and a price, from one request.
    on.clearRequests();
    kx::ZoneTable zones;
    const QString codes = loader.loadZones(zones, r.memo, u"|"_s, u',', u"0"_s);
    EXPECT_EQ(on.requests().count("ELENCOARTICOLI"), 1);
    ASSERT_GT(zones.ZoneCount, 0);
    EXPECT_TRUE(codes.startsWith(u"KX-10301;KX-10301;"_s)) << qPrintable(codes);
    int coded = 0;
    for (int i = 0; i < zones.ZoneCount; ++i) {
        const kx::HotZone &z = zones.Zones[size_t(i)];
        if (z.Code.isEmpty()) continue;
        ++coded;
        const auto article = rowOf(on.lists() + u"articoli-0.xml"_s, u"COD"_s, z.Code);
        ASSERT_TRUE(article) << qPrintable(z.Code);
        EXPECT_EQ(z.Description, article->GetCampo(u"DES"_s)) << qPrintable(z.Code);
        EXPECT_NE(z.Price.tenThousandths, 0) << qPrintable(z.Code);
    }
    EXPECT_EQ(codes.count(u';'), coded);

    // The lookup alone, for the codes of zones read earlier: same descriptions and prices.
    kx::ZoneTable again;
    kx::LoadZones(again, r.memo, u"|"_s, u',');
    loader.LoadZonePrices(again, codes, u"0"_s);
    for (int i = 0; i < zones.ZoneCount; ++i) {
        EXPECT_EQ(again.Zones[size_t(i)].Description, zones.Zones[size_t(i)].Description);
        EXPECT_EQ(again.Zones[size_t(i)].Price.tenThousandths,
                  zones.Zones[size_t(i)].Price.tenThousandths);
    }

    // Zones without codes ask for nothing.
    on.clearRequests();
    EXPECT_EQ(loader.loadZones(zones, u"5,1;1,2;1,2;2,1;2,1;1"_s, u"|"_s, u',', u"0"_s), u""_s);
    EXPECT_EQ(zones.ZoneCount, 1);
    EXPECT_FALSE(on.requests().contains("ELENCOARTICOLI"));
    EXPECT_TRUE(ui.texts.isEmpty()) << qPrintable(ui.texts.join(u'|'));
}

TEST(DrawingLoader, MissingRecordUnsafeNameAndPlaceholder)
{
    Online on;
    ASSERT_TRUE(on.start()) << qPrintable(on.server->errorOutput());
    MessageRecorder ui;
    kx::tasks::DrawingLoader loader(on.link);

    EXPECT_FALSE(loader.readRecord(u"NO-SUCH-DRAWING"_s).found);

    // A name that would leave the data folder is refused before any request.
    on.clearRequests();
    for (const QString &name : {u"../RD-110.jpg"_s, u"a/b.jpg"_s, u""_s, u".."_s})
        EXPECT_FALSE(loader.fetchPicture(name)) << qPrintable(name);
    EXPECT_FALSE(on.requests().contains("/dati/"));
    EXPECT_FALSE(QFile::exists(gHome->dataHome() + u"/Quarvel/RD-110.jpg"_s));

    // A picture the server lacks fails; the placeholder comes instead.
    EXPECT_FALSE(loader.fetchPicture(u"absent.jpg"_s));
    EXPECT_FALSE(QFile::exists(on.folder + u"/absent.jpg"_s));
    loader.fetchPlaceholder();
    EXPECT_EQ(kxtest::readFileOrMissing(on.folder + u"/null.jpg"_s),
              kxtest::readFileOrMissing(on.sample.path() + u"/dati/null.jpg"_s));
}

// Offline the record comes from "immagini.xml"; trailing blanks of its fields are dropped.
TEST(DrawingLoader, OfflineRecordLosesTrailingBlanks)
{
    const QString folder = gHome->dataHome() + u"/Quarvel/Blanks"_s;
    ASSERT_TRUE(kxtest::writeFile(folder + u"/immagini.xml"_s,
                                  "<DATI><R><CODICE>A1</CODICE><IMMAGINE>a1.jpg  </IMMAGINE>"
                                  "<MEMO>3,1;1,2;2,1;1,X-1   </MEMO></R></DATI>"));
    ASSERT_TRUE(kxtest::writeFile(folder + u"/a1.jpg"_s, "picture"));
    auto &ctx = MUtil::context();
    ctx.ProgName = u"Blanks"_s;
    ctx.DataFolder = folder;
    xHttp link;
    link.AppUrl = folder;
    link.Offline = true;
    kx::tasks::DrawingLoader loader(link);
    const kx::tasks::DrawingRecord r = loader.readRecord(u"a1"_s);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.imageFile, u"a1.jpg"_s);
    EXPECT_EQ(r.memo, u"3,1;1,2;2,1;1,X-1"_s);
    EXPECT_TRUE(loader.fetchPicture(r.imageFile));
    EXPECT_FALSE(loader.fetchPicture(u"b2.jpg"_s));
}

int main(int argc, char **argv)
{
    TempHome home;
    gHome = &home;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
