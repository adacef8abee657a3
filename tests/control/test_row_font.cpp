// The viewer's rows on a machine whose only face with Arial's metrics goes by the name Arimo (as
// fontconfig's other substitute for Arial is named): the rows take it rather than the wider
// DejaVu Sans, and a seven-digit price fits at the design size. The program sees only the fonts
// of its own fontconfig file, in which Liberation Sans is renamed Arimo.
#include "QtPrint.h"
#include "control/core/HoverPass.h"
#include "control/ui/PartRowBox.h"
#include "control/xRicambi.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(RowFont, ArimoIsTakenForArial)
{
    const QStringList families = QFontDatabase::families();
    ASSERT_TRUE(families.contains(u"Arimo"_s))
        << "no Liberation Sans to stand for Arimo: run scripts/install-deps.sh";
    ASSERT_TRUE(families.contains(u"DejaVu Sans"_s));
    ASSERT_FALSE(families.contains(u"Liberation Sans"_s));

    xRicambi v;
    v.resize(1100, 760);
    v.show();
    for (const char *name : {"testo0_0", "testo1_0", "testo2_0"}) {
        auto *box = v.findChild<kx::ui::PartRowBox *>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(QFontInfo(box->font()).family(), u"Arimo"_s) << name;
    }
    auto *price = v.findChild<kx::ui::PartRowBox *>(u"testo2_0"_s);
    const QString value = kx::FormatPrice(MUtil::Currency{12345678900}, QLocale::c());
    ASSERT_EQ(value, u"1,234,567.89"_s);
    price->setText(value);
    EXPECT_EQ(price->shownText(), value);
    EXPECT_EQ(price->shownFont().pointSizeF(), price->font().pointSizeF()) << "made smaller";
}

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    QFile conf(dir.filePath(u"fonts.conf"_s));
    if (!dir.isValid() || !conf.open(QIODevice::WriteOnly)) return 2;
    conf.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
               "<fontconfig>\n"
               "  <dir>/usr/share/fonts/truetype/liberation2</dir>\n"
               "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
               "  <cachedir>" +
               dir.filePath(u"cache"_s).toUtf8() +
               "</cachedir>\n"
               "  <match target=\"scan\">\n"
               "    <test name=\"family\"><string>Liberation Sans</string></test>\n"
               "    <edit name=\"family\" mode=\"assign_replace\"><string>Arimo</string></edit>\n"
               "  </match>\n"
               "</fontconfig>\n");
    conf.close();
    qputenv("FONTCONFIG_FILE", conf.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
