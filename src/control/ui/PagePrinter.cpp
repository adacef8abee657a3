#include "control/ui/PagePrinter.h"

#include "control/ui/LocalWait.h"
#include "util/AtomicFile.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

namespace kx::ui {

namespace {

// The engine paints a page as a picture on a printer or a preview: 300 dots per inch prints
// cleanly and takes a sixteenth of the memory and time of a 1200-dpi page.
constexpr int RasterResolution = 300;
// The engine lays a printed page out at 96 CSS pixels per inch.
constexpr double PixelsPerMm = 96.0 / 25.4;
// Printers cannot print to the edge: a sheet without margins gets these.
constexpr double DefaultMarginMm = 10.0;

// Finds the page's drawing (the picture at `want`, else the largest one), marks it, and measures,
// at each given page width in CSS pixels, the height of everything else on the page and the width
// the picture may take. Answers [natural width, natural height, rest, width, rest, width...], or
// null.
const char *const MeasureScript = R"JS((function(widths,want){
function same(a,b){try{return decodeURI(a)===decodeURI(b);}catch(e){return a===b;}}
var best=null,area=-1,imgs=document.images;
for(var i=0;i<imgs.length;i++){var m=imgs[i];m.removeAttribute('data-kx-fit');
var r=m.getBoundingClientRect(),w=m.naturalWidth||r.width,h=m.naturalHeight||r.height;
var a=want&&same(m.src,want)?Infinity:w*h;
if(a>area){area=a;best=m;}}
if(!best||!document.body)return null;
best.setAttribute('data-kx-fit','');
var box=best.parentElement;
while(box&&box!==document.body&&getComputedStyle(box).display.indexOf('inline')===0)
box=box.parentElement;
var root=document.documentElement,body=document.body,kept=root.style.width;
var out=[best.naturalWidth||best.getBoundingClientRect().width,
best.naturalHeight||best.getBoundingClientRect().height];
for(var k=0;k<widths.length;k++){root.style.width=widths[k]+'px';
var bs=getComputedStyle(body),bh=body.getBoundingClientRect().height+
parseFloat(bs.marginTop)+parseFloat(bs.marginBottom);
var cs=box?getComputedStyle(box):null;
var aw=box?box.clientWidth-parseFloat(cs.paddingLeft)-parseFloat(cs.paddingRight):widths[k];
out.push(Math.max(0,bh-best.getBoundingClientRect().height),aw);}
root.style.width=kept;return out;})(%1,%2))JS";

// Puts (or replaces) the page's print style for the fitted picture.
const char *const StyleScript = R"JS((function(css){css=css[0];
var s=document.getElementById('kx-print-fit');
if(!s){s=document.createElement('style');s.id='kx-print-fit';
(document.head||document.documentElement).appendChild(s);}
s.textContent=css;return true;})(%1))JS";

QVariant runAndWait(QWebEnginePage *page, const QString &script)
{
    auto result = std::make_shared<QVariant>();
    WaitFor(
        [&](auto finish) {
            page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                [result, finish](const QVariant &v) {
                                    *result = v;
                                    finish();
                                });
        },
        10000);
    return *result;
}

QPageLayout withMargins(QPageLayout layout)
{
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    if (m.isNull()) {
        layout.setUnits(QPageLayout::Millimeter);
        layout.setMinimumMargins(QMarginsF());
        layout.setMargins(
            QMarginsF(DefaultMarginMm, DefaultMarginMm, DefaultMarginMm, DefaultMarginMm));
    }
    return layout;
}

// The area inside the margins in CSS pixels.
QSizeF contentPixels(QPageLayout layout, QPageLayout::Orientation o)
{
    layout.setOrientation(o);
    return layout.paintRect(QPageLayout::Millimeter).size() * PixelsPerMm;
}

// Room kept below the picture for what the measure cannot see (line gaps, rounding).
double slack(double height)
{
    return 6.0 + height * 0.02;
}

} // namespace

struct PagePrinter::Picture
{
    QSizeF natural;
    // Height of the rest of the page and width the picture may take, per orientation.
    double rest[2] = {0, 0};
    double width[2] = {0, 0};
};

PagePrinter::PagePrinter(QWebEngineView *view, QObject *parent)
    : QObject(parent ? parent : view), mView(view)
{
}

QString PagePrinter::text(const QString &key, const QString &def) const
{
    return mTranslate ? mTranslate(key, def) : def;
}

QString PagePrinter::msg(const char16_t *message) const
{
    const QString m = QString::fromUtf16(message);
    return text(QStringLiteral("MSG:") + m, m);
}

void PagePrinter::done(bool ok, const QString &message)
{
    mBusy = false;
    emit finished(ok, message);
}

std::optional<PagePrinter::Picture> PagePrinter::measurePicture(const QPageLayout &layout)
{
    if (!mView) return std::nullopt;
    const QSizeF land = contentPixels(layout, QPageLayout::Landscape);
    const QSizeF port = contentPixels(layout, QPageLayout::Portrait);
    const QString widths =
        QStringLiteral("[%1,%2]").arg(qRound(land.width())).arg(qRound(port.width()));
    const QByteArray want = QJsonDocument(QJsonArray{mPicture.toString(QUrl::FullyEncoded)})
                                .toJson(QJsonDocument::Compact);
    const QString script = QString::fromLatin1(MeasureScript)
                               .arg(widths, QString::fromUtf8(want) + QStringLiteral("[0]"));
    const QVariantList v = runAndWait(mView->page(), script).toList();
    if (v.size() < 6) return std::nullopt;
    Picture p;
    p.natural = QSizeF(v[0].toDouble(), v[1].toDouble());
    if (p.natural.isEmpty()) return std::nullopt;
    for (int i = 0; i < 2; ++i) {
        p.rest[i] = v[2 + 2 * i].toDouble();
        p.width[i] = v[3 + 2 * i].toDouble();
    }
    return p;
}

void PagePrinter::fitPicture(QPageLayout &layout, bool keepOrientation)
{
    layout = withMargins(layout);
    const std::optional<Picture> picture = measurePicture(layout);
    if (!picture) return;
    const QPageLayout::Orientation turns[2] = {QPageLayout::Landscape, QPageLayout::Portrait};
    double height[2] = {0, 0};
    double scale[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const QSizeF area = contentPixels(layout, turns[i]);
        height[i] = area.height() - picture->rest[i] - slack(area.height());
        const double width = qBound(1.0, picture->width[i], area.width());
        scale[i] = qMin(width / picture->natural.width(), height[i] / picture->natural.height());
    }
    // The orientation that shows the picture largest; a tie goes to the wider sheet.
    int pick = scale[1] > scale[0] ? 1 : 0;
    if (keepOrientation) pick = layout.orientation() == QPageLayout::Portrait ? 1 : 0;
    layout.setOrientation(turns[pick]);
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    // The page's own @page rule would turn the sheet its way: this one, later, wins.
    const QString css =
        QStringLiteral(
            "@page{size:%1;margin:%2mm %3mm %4mm %5mm}"
            "@media print{img[data-kx-fit]{display:block!important;box-sizing:border-box;"
            "width:100%!important;max-width:100%!important;height:%6px!important;"
            "max-height:none!important;min-height:0!important;object-fit:contain!important;"
            "margin-left:auto!important;margin-right:auto!important;break-inside:avoid}}")
            .arg(pick == 0 ? QStringLiteral("landscape") : QStringLiteral("portrait"))
            .arg(m.top())
            .arg(m.right())
            .arg(m.bottom())
            .arg(m.left())
            .arg(qMax(1, qFloor(height[pick])));
    // The text goes in as a JSON array: quoting done by the JSON writer.
    const QByteArray arg = QJsonDocument(QJsonArray{css}).toJson(QJsonDocument::Compact);
    runAndWait(mView->page(), QString::fromLatin1(StyleScript).arg(QString::fromUtf8(arg)));
}

PagePrinter::Job PagePrinter::jobFor(const QPrinter &printer, const QString &title)
{
    Job job;
    job.layout = printer.pageLayout();
    job.ranges = printer.pageRanges();
    if (printer.outputFormat() == QPrinter::PdfFormat) job.pdfFile = printer.outputFileName();
    job.printerName = printer.printerName();
    job.copies = qMax(1, printer.copyCount());
    job.title = title;
    return job;
}

void PagePrinter::proposeOrientation(QPrinter &printer)
{
    if (mLayout != Layout::OnePicture) return;
    QPageLayout layout = printer.pageLayout();
    fitPicture(layout, false);
    printer.setPageLayout(layout);
}

bool PagePrinter::askAndPrint(QWidget *parent, const QString &jobTitle)
{
    if (mBusy || !mView) return false;
    QPrinter printer(QPrinter::HighResolution);
    proposeOrientation(printer);
    const QPageLayout::Orientation proposed = printer.pageLayout().orientation();
    QPrintDialog dialog(&printer, parent);
    if (!jobTitle.isEmpty())
        dialog.setWindowTitle(text(QStringLiteral("Stampa"), QStringLiteral("Stampa")) + u' ' +
                              jobTitle);
    if (dialog.exec() != QDialog::Accepted) return false;
    Job job = jobFor(printer, jobTitle);
    // The user turned the sheet in the dialog: that choice stands.
    const bool turned = job.layout.orientation() != proposed;
    return start(std::move(job), turned);
}

bool PagePrinter::print(const QPrinter &printer, const QString &jobTitle)
{
    return start(jobFor(printer, jobTitle), false);
}

bool PagePrinter::start(Job job, bool orientationChosen)
{
    if (mBusy || !mView) {
        emit finished(false,
                      mView ? msg(u"Stampa gi\u00e0 in corso.") : msg(u"Niente da stampare."));
        return false;
    }
    mBusy = true;
    if (mLayout == Layout::OnePicture) fitPicture(job.layout, orientationChosen);
    if (!mView) {
        done(false, msg(u"Niente da stampare."));
        return false;
    }
    if (!job.pdfFile.isEmpty()) {
        printToFile(job);
        return true;
    }
    const QString spooler = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (spooler.isEmpty())
        printRasterised(job);
    else
        printToSpooler(job, spooler);
    return true;
}

bool PagePrinter::printAndWait(const QPrinter &printer, int timeoutMs)
{
    auto ok = std::make_shared<bool>(false);
    WaitFor(
        [&](auto finish) {
            connect(
                this, &PagePrinter::finished, this,
                [ok, finish](bool success, const QString &) {
                    *ok = success;
                    finish();
                },
                Qt::SingleShotConnection);
            print(printer);
        },
        timeoutMs);
    return *ok;
}

void PagePrinter::printToFile(const Job &job)
{
    // A PDF printer: the engine's vector PDF (fast, small), written by the one file writer so that
    // the file takes the user's umask (the engine's own file is private to the user) and replaces
    // an earlier one only once complete.
    const QString target = job.pdfFile;
    QPointer<PagePrinter> self(this);
    mView->page()->printToPdf(
        [self, target](const QByteArray &pdf) {
            if (!self) return;
            MUtil::AtomicFile file(target);
            const bool ok = !pdf.isEmpty() && file.open() && file.write(pdf) && file.commit();
            self->done(ok, ok ? self->msg(u"Stampato in") + u' ' + target
                              : self->msg(u"Impossibile scrivere") + u' ' + target +
                                    (pdf.isEmpty() ? QString()
                                                   : QStringLiteral(": ") + file.errorString()));
        },
        job.layout, job.ranges);
}

void PagePrinter::printToSpooler(const Job &job, const QString &spooler)
{
    auto dir = std::make_shared<QTemporaryDir>();
    if (!dir->isValid()) {
        printRasterised(job);
        return;
    }
    const QString pdf = dir->filePath(QStringLiteral("page.pdf"));
    QStringList args;
    if (!job.printerName.isEmpty()) args << QStringLiteral("-d") << job.printerName;
    args << QStringLiteral("-n") << QString::number(job.copies);
    if (!job.title.isEmpty()) args << QStringLiteral("-t") << job.title;
    args << pdf; // an absolute path: never read as an option
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = connect(
        mView->page(), &QWebEnginePage::pdfPrintingFinished, this,
        [this, conn, dir, pdf, spooler, args](const QString &path, bool ok) {
            if (path != pdf) return;
            disconnect(*conn);
            if (!ok) {
                done(false, msg(u"La pagina non si \u00e8 potuta preparare per la stampa."));
                return;
            }
            auto *proc = new QProcess(this);
            connect(proc, &QProcess::finished, this,
                    [this, proc, dir](int code, QProcess::ExitStatus status) {
                        proc->deleteLater();
                        const bool sent = status == QProcess::NormalExit && code == 0;
                        done(sent, sent ? msg(u"Inviato alla stampante.")
                                        : msg(u"La stampante ha rifiutato la pagina."));
                    });
            connect(proc, &QProcess::errorOccurred, this, [this, proc](QProcess::ProcessError e) {
                if (e != QProcess::FailedToStart) return;
                proc->deleteLater();
                done(false, msg(u"Il sistema di stampa non si \u00e8 potuto avviare."));
            });
            proc->start(spooler, args);
        });
    mView->page()->printToPdf(pdf, job.layout, job.ranges);
}

void PagePrinter::printRasterised(const Job &job)
{
    // The engine draws onto the printer, which must live until it has finished.
    auto *printer = new QPrinter(QPrinter::HighResolution);
    printer->setPrinterName(job.printerName);
    printer->setPageLayout(job.layout);
    printer->setPageRanges(job.ranges);
    printer->setCopyCount(job.copies);
    printer->setResolution(qMin(printer->resolution(), RasterResolution));
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = connect(mView, &QWebEngineView::printFinished, this, [this, conn, printer](bool ok) {
        disconnect(*conn);
        delete printer;
        done(ok, ok ? msg(u"Stampato.") : msg(u"Stampa non riuscita."));
    });
    mView->print(printer);
}

void PagePrinter::preview(QWidget *parent)
{
    if (mBusy || !mView) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(RasterResolution);
    proposeOrientation(printer);
    QPrintPreviewDialog dialog(&printer, parent);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) {
        if (!mView) return;
        // The dialog paints its pages from the printer as soon as this returns.
        WaitFor(
            [&](auto finish) {
                connect(
                    mView, &QWebEngineView::printFinished, this, [finish](bool) { finish(); },
                    Qt::SingleShotConnection);
                mView->print(p);
            },
            300000);
    });
    mBusy = true;
    dialog.exec();
    mBusy = false;
}

} // namespace kx::ui
