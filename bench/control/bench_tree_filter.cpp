// A keystroke in the drawing tree's filter box, offline, on a catalogue of 20 000 drawings in
// 2 000 categories, up to the tree repainted.
#include "TestSupport.h"
#include "control/core/HostPage.h"
#include "control/xRicambi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

struct NamedHost : kx::Host
{
    std::optional<QVariant> hostProperty(const QString &name) override
    {
        if (name.compare(u"ProgName"_s, Qt::CaseInsensitive) == 0) return QVariant(u"Bench"_s);
        return std::nullopt;
    }
};

void BM_TreeFilterKeystroke(benchmark::State &state)
{
    kxtest::TempHome home;
    const QString folder = home.dataHome() + u"/Quarvel/Bench"_s;
    QDir().mkpath(folder);
    auto write = [&](const QString &name, const QByteArray &data) {
        QFile f(folder + u'/' + name);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    };
    write(u"Bench.ini"_s, "[infogen]\nlingua=1\nDes.Lingua 1=Italiano\n");
    const char *families[] = {"RD", "PM", "TR", "ME", "VA"};
    const char *groups[] = {"Riduttori", "Pompe", "Trasmissioni", "Motori", "Valvole"};
    QByteArray menu = "<DATI>";
    for (int c = 0; c < 2000; ++c)
        for (int d = 0; d < 10; ++d)
            menu += "<R><CODICE>" + QByteArray(families[c % 5]) + '-' +
                    QByteArray::number(c * 10 + d).rightJustified(5, '0') + "</CODICE><CAT>C" +
                    QByteArray::number(c) + "</CAT><DES>" + groups[c % 5] + ' ' +
                    QByteArray::number(c) + "</DES></R>";
    write(u"menu.xml"_s, menu + "</DATI>");

    NamedHost host;
    xRicambi viewer;
    viewer.setHost(&host);
    viewer.resize(1280, 800);
    viewer.show();
    viewer.readProperties(QVariantMap{{u"Offline"_s, true}, {u"Listino"_s, u"0"_s}});
    QApplication::processEvents();
    auto *tree = viewer.findChild<QTreeWidget *>(u"tvImmagini"_s);
    auto *filter = viewer.findChild<QLineEdit *>(u"txtFiltro"_s);
    if (!tree || !filter || tree->topLevelItemCount() != 2000) {
        state.SkipWithError("the tree did not fill");
        return;
    }
    // Arg 0: typing "RD-0012" and taking it back, from every row shown down to a few and back
    // again. Arg 1: the widest keystroke, "R" on the empty box (every category opened, 22 000
    // rows laid out) and taken back (every category closed as before).
    const QString word = state.range(0) == 0 ? u"RD-0012"_s : u"R"_s;
    int step = 0;
    for (auto _ : state) {
        const int at = step++ % (2 * int(word.size()));
        if (at < word.size())
            filter->insert(word.mid(at, 1));
        else
            filter->backspace();
        tree->viewport()->repaint();
    }
    if (!filter->text().isEmpty() && filter->text() != word.left(filter->text().size()))
        state.SkipWithError("the filter text went astray");
}
BENCHMARK(BM_TreeFilterKeystroke)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(140)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
