// The per-user register of catalogues.
#include "util/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace SettingsStore;

namespace {

// The store must live in a throw-away folder before QSettings is first used.
QTemporaryDir &configHome()
{
    static QTemporaryDir dir;
    return dir;
}
const bool gEnvironment = [] {
    qputenv("XDG_CONFIG_HOME", configHome().path().toUtf8());
    qputenv("HOME", configHome().path().toUtf8());
    return true;
}();

QString storeFile()
{
    return configHome().path() + "/xRicambi.ini";
}

class SettingsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(storeFile());
        QSettings(QSettings::IniFormat, QSettings::UserScope, App).sync();
    }
};

} // namespace

TEST_F(SettingsStoreTest, ReadWriteAndDefault)
{
    EXPECT_EQ(GetSetting(App, "elenco", "attivo", ""), "");
    EXPECT_EQ(GetSetting(App, "Catalogo", "Listino", "0"), "0");
    SaveSetting(App, "Catalogo", "Listino", "3");
    EXPECT_EQ(GetSetting(App, "Catalogo", "Listino", "0"), "3");
    SaveSetting(App, "Catalogo", "Listino", "");
    EXPECT_EQ(GetSetting(App, "Catalogo", "Listino", "0"), ""); // present, though empty
    // Written through to disk at once, where the other program reads it.
    SaveSetting(App, "Catalogo", "Percorso", "/home/u/Quarvel/Catalogo");
    QFile f(storeFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("/home/u/Quarvel/Catalogo"));
}

TEST_F(SettingsStoreTest, OddNamesRoundTripWithoutColliding)
{
    const QString names[] = {"a/b",   "a\\b",   "a%2Fb",       "a%5Cb",    "a b",
                             " lead", "trail ", "General",     "general",  "[x]",
                             "x=y",   ";c",     "#h",          "Città",    "a/b/c",
                             "a",     "b",      "@Variant(1)", "Catalogo", "catalogo"};
    const QString values[] = {"1, 2", "\"q\"", " lead", "@Variant(x)", "line\nbreak", "é€"};
    // Every odd name as a section (under fixed keys) and as a key (in a fixed section).
    const auto valueFor = [&](int i) { return values[i % 6] + QString::number(i); };
    int n = 0;
    for (const QString &name : names) {
        SaveSetting(App, name, "k", valueFor(n++));
        SaveSetting(App, name, "K", valueFor(n++));
        SaveSetting(App, "s", name, valueFor(n++));
    }
    n = 0;
    for (const QString &name : names) {
        EXPECT_EQ(GetSetting(App, name, "k", "absent"), valueFor(n++)) << name.toStdString();
        EXPECT_EQ(GetSetting(App, name, "K", "absent"), valueFor(n++)) << name.toStdString();
        EXPECT_EQ(GetSetting(App, "s", name, "absent"), valueFor(n++)) << name.toStdString();
    }
    // Nothing lands in a sub-group that another name would read.
    EXPECT_EQ(GetSetting(App, "a", "b/c", "absent"), "absent");
    // Empty names are never stored.
    SaveSetting(App, "", "k", "v");
    EXPECT_EQ(GetSetting(App, "", "k", "def"), "def");
}

TEST_F(SettingsStoreTest, Registration)
{
    // An empty store: entry 1, and the catalogue becomes the active one.
    EXPECT_EQ(RegisterCatalogue({"Alfa", "/data/Alfa", "0", "1"}), 1);
    EXPECT_EQ(GetSetting(App, "elenco", "1", ""), "Alfa");
    EXPECT_EQ(GetSetting(App, "elenco", "attivo", ""), "Alfa");
    EXPECT_EQ(GetSetting(App, "Alfa", "Percorso", ""), "/data/Alfa");
    EXPECT_EQ(GetSetting(App, "Alfa", "Listino", ""), "0");
    EXPECT_EQ(GetSetting(App, "Alfa", "Lingua", ""), "1");

    EXPECT_EQ(RegisterCatalogue({"Beta/2024", "/data/Beta", "2", "3"}), 2);
    EXPECT_EQ(GetSetting(App, "elenco", "attivo", ""), "Beta/2024");
    EXPECT_EQ(GetSetting(App, "Beta/2024", "Listino", ""), "2");
    // The first one again: same number, active again, values updated.
    EXPECT_EQ(RegisterCatalogue({"Alfa", "/other/Alfa", "1", "2"}), 1);
    EXPECT_EQ(GetSetting(App, "elenco", "attivo", ""), "Alfa");
    EXPECT_EQ(GetSetting(App, "Alfa", "Percorso", ""), "/other/Alfa");
    // Another letter case is another catalogue.
    EXPECT_EQ(RegisterCatalogue({"ALFA", "/data/ALFA", "0", "1"}), 3);
    EXPECT_EQ(GetSetting(App, "Alfa", "Percorso", ""), "/other/Alfa");
    EXPECT_EQ(GetSetting(App, "elenco", "2", ""), "Beta/2024");
}

TEST_F(SettingsStoreTest, RegistrationTakesTheFirstEmptyEntry)
{
    SaveSetting(App, "elenco", "1", "Alfa");
    SaveSetting(App, "elenco", "2", "");
    SaveSetting(App, "elenco", "3", "Gamma");
    // Listed only after the first empty entry: takes the empty one.
    EXPECT_EQ(RegisterCatalogue({"Gamma", "/g", "0", "1"}), 2);
    EXPECT_EQ(GetSetting(App, "elenco", "3", ""), "Gamma");
    EXPECT_EQ(RegisterCatalogue({"Delta", "/d", "0", "1"}), 4);
    // No name, nothing written.
    EXPECT_EQ(RegisterCatalogue({"", "/x", "0", "1"}), 0);
    EXPECT_EQ(GetSetting(App, "elenco", "attivo", ""), "Delta");
    EXPECT_EQ(GetSetting(App, "elenco", "5", ""), "");
}
