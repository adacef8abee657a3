// The viewer taken down while a drawing is shown. Its widgets outlive the viewer's own parts by
// a moment (Qt deletes children last), and the events their going sends must reach nothing of
// the viewer: the sanitizer build runs this program to see it.
#include "TestSupport.h"
#include "ViewerFixture.h"
#include "util/MUtil.h"
#include "util/SettingsStore.h"

#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace kxtest;
using namespace Qt::StringLiterals;

namespace {

TempHome *gHome = nullptr;

// The demo catalogue's data folder, registered for offline use under its title.
QString offlineDemo(SampleCatalogue &sample)
{
    if (!sample.fromDemo()) return {};
    const QString name = sample.title();
    const QString folder = gHome->dataHome() + u"/teardown/"_s + name;
    if (!sample.makeDataFolder(folder)) return {};
    SettingsStore::SaveSetting(SettingsStore::App, name, u"Percorso"_s, folder);
    SettingsStore::SaveSetting(SettingsStore::App, name, u"Listino"_s, u"0"_s);
    return folder;
}

} // namespace

TEST(ViewerTeardown, ClosesWithADrawingShown)
{
    SampleCatalogue sample;
    const QString folder = offlineDemo(sample);
    ASSERT_FALSE(folder.isEmpty());
    const auto part = findRepeatedPart(MUtil::ReadTextFile(folder + u"/immagini.xml"_s));
    ASSERT_TRUE(part);
    TestHost host(sample.title());
    auto v = std::make_unique<xRicambi>();
    v->setHost(&host);
    v->resize(1280, 800);
    v->show();
    v->readProperties(QVariantMap{{u"Offline"_s, true}, {u"Listino"_s, u"0"_s}});
    ASSERT_TRUE(v->ApriDisegno(part->drawing, part->code));
    auto *surface = v->findChild<QWidget *>(u"Picture1"_s);
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(surface->isVisible());
    v.reset();
}

int main(int argc, char **argv)
{
    TempHome home;
    gHome = &home;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
