// kestrix-sample: writes a demo spare-parts catalogue folder for kestrix-server and the tests.

#include "Catalogue.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>

namespace {

// Accepts a title only if it has 1 to 64 characters, is not "." or "..", holds no slash,
// backslash, control character or DEL, and contains no ".." anywhere; for example "Pumps 2" passes
// and "a..b" fails.
bool validTitle(const QString &t)
{
    // The title names the INI file in dati/ and, on the client, the data folder: a plain name.
    if (t.isEmpty() || t.size() > 64 || t == QStringLiteral(".") || t == QStringLiteral(".."))
        return false;
    // Codes below 0x20 are the ASCII control characters and 0x7f is DEL, so tabs, newlines and
    // other invisible characters are refused along with both path separators.
    for (QChar c : t)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            return false;
    // Catches ".." inside longer names such as "x..y", which pass the length check, the equality
    // tests and the character loop.
    return !t.contains(QStringLiteral(".."));
}

} // namespace

// Reads every option into sample::Options and checks it, returning 2 before anything is written if
// any value is bad. It then builds the Catalogue and writes it, returning 0 on success and 1 if
// write() fails.
int main(int argc, char **argv)
{
    // Painting text needs a platform; without a display the offscreen one serves.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable must be set before QGuiApplication is constructed, because the
    // platform plugin is chosen when the application object is created.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrix-sample"));

    QCommandLineParser cl;
    cl.setApplicationDescription(QStringLiteral(
        "Writes a demo spare-parts catalogue folder: exploded drawings with hot zones, five "
        "languages, two price lists, assemblies, templates, manuals, icon and setup program.\n"
        "Without --drawings it writes a small demo of 12 drawings in 4 categories.\n"
        "Big catalogues share pictures: at most 60 distinct drawings are painted (one per "
        "drawing up to 60 drawings) and every drawing of the same product family reuses them; "
        "use --no-pictures or --picture-size small to make benchmark catalogues quickly."));
    cl.addHelpOption();
    QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Catalogue folder to write."),
                           QStringLiteral("DIR"));
    QCommandLineOption drawings(QStringLiteral("drawings"),
                                QStringLiteral("Number of drawings (default 12)."),
                                QStringLiteral("N"), QStringLiteral("12"));
    QCommandLineOption articles(
        QStringLiteral("articles"),
        QStringLiteral("Number of articles in the price lists (default: enough for the drawings)."),
        QStringLiteral("M"), QStringLiteral("0"));
    QCommandLineOption seed(QStringLiteral("seed"),
                            QStringLiteral("Random seed; the same seed writes the same catalogue."),
                            QStringLiteral("S"), QStringLiteral("1"));
    QCommandLineOption title(QStringLiteral("title"),
                             QStringLiteral("Catalogue title (default Demo)."),
                             QStringLiteral("NAME"), QStringLiteral("Demo"));
    QCommandLineOption noPictures(
        QStringLiteral("no-pictures"),
        QStringLiteral("Write the lists and zones but no drawing pictures."));
    QCommandLineOption pictureSize(
        QStringLiteral("picture-size"),
        QStringLiteral("normal (1600x1200, some 2400x1600) or small (800x600, some 1200x800)."),
        QStringLiteral("SIZE"), QStringLiteral("normal"));
    QCommandLineOption distinct(
        QStringLiteral("distinct-pictures"),
        QStringLiteral("Number of distinct pictures to paint (default: one per drawing up to 60)."),
        QStringLiteral("P"), QStringLiteral("0"));
    QCommandLineOption quality(QStringLiteral("quality"),
                               QStringLiteral("JPEG quality (default 85)."), QStringLiteral("Q"),
                               QStringLiteral("85"));
    QCommandLineOption noArchives(
        QStringLiteral("no-archives"),
        QStringLiteral("Do not write .7z archives of the first pictures."));
    QCommandLineOption svg(QStringLiteral("svg"),
                           QStringLiteral("Write every drawing picture as an SVG drawing."));
    QCommandLineOption svgLast(
        QStringLiteral("svg-drawings"),
        QStringLiteral("Write the last N distinct drawing pictures as SVG drawings (default 0)."),
        QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No progress output."));
    cl.addOptions({out, drawings, articles, seed, title, noPictures, pictureSize, distinct, quality,
                   noArchives, svg, svgLast, quiet});
    // process() handles --help itself and ends the program on unknown options, so the code below
    // sees only known options.
    cl.process(app);

    // Option errors use exit code 2, which is kept apart from the 1 that main returns when writing
    // the catalogue fails.
    auto fail = [](const char *msg) {
        std::fprintf(stderr, "kestrix-sample: %s\n", msg);
        return 2;
    };
    sample::Options o;
    o.out = cl.value(out);
    if (o.out.isEmpty()) return fail("--out DIR is required (see --help)");
    // Each ok flag turns false when the text is not a number, so an input like "--drawings abc" is
    // refused rather than read as 0.
    bool ok1 = false, ok2 = false, ok3 = false, ok4 = false, ok5 = false;
    o.drawings = cl.value(drawings).toInt(&ok1);
    o.articles = cl.value(articles).toInt(&ok2);
    o.seed = cl.value(seed).toULongLong(&ok3);
    o.distinctPictures = cl.value(distinct).toInt(&ok4);
    o.quality = cl.value(quality).toInt(&ok5);
    if (!ok1 || o.drawings < 1 || o.drawings > 1000000)
        return fail("--drawings takes a number from 1 to 1000000");
    // Zero articles is allowed and is the default value of the option.
    if (!ok2 || o.articles < 0 || o.articles > 5000000)
        return fail("--articles takes a number from 0 to 5000000");
    if (!ok3) return fail("--seed takes a whole number");
    if (!ok4 || o.distinctPictures < 0) return fail("--distinct-pictures takes a whole number");
    if (!ok5 || o.quality < 1 || o.quality > 100)
        return fail("--quality takes a number from 1 to 100");
    o.title = cl.value(title);
    if (!validTitle(o.title))
        return fail("--title must be a plain name (no '/', '\\', '..' or control characters)");
    // Only "small" changes o.pictures here; "normal" leaves the value already held by Options, and
    // any other word is refused.
    const QString size = cl.value(pictureSize);
    if (size == QStringLiteral("small"))
        o.pictures = sample::Options::Pictures::Small;
    else if (size != QStringLiteral("normal"))
        return fail("--picture-size is normal or small");
    // This runs after the size choice, so --no-pictures wins even when --picture-size small is
    // also given.
    if (cl.isSet(noPictures)) o.pictures = sample::Options::Pictures::None;
    o.archives = !cl.isSet(noArchives);
    bool ok6 = false;
    o.svgPictures = cl.value(svgLast).toInt(&ok6);
    // Negative counts are refused here, so the -1 set just below is the only negative value that
    // can reach Options.
    if (!ok6 || o.svgPictures < 0) return fail("--svg-drawings takes a whole number");
    // --svg overrides any --svg-drawings count; for example "--svg-drawings 5 --svg" stores -1.
    if (cl.isSet(svg)) o.svgPictures = -1;
    o.quiet = cl.isSet(quiet);

    // The timer starts before the Catalogue is constructed, so the reported seconds cover both
    // building and writing.
    QElapsedTimer t;
    t.start();
    sample::Catalogue cat(o);
    const bool ok = cat.write();
    // The summary is printed to stderr even when write() failed. The drawing and article counts
    // are read from the catalogue after writing.
    if (!o.quiet)
        std::fprintf(stderr, "kestrix-sample: %zu drawings, %zu articles in %s (%.1f s)\n",
                     cat.drawings().size(), cat.articles().size(), qPrintable(o.out),
                     double(t.elapsed()) / 1000.0);
    // The exit code reflects only the result of write(); option errors have already returned 2
    // above.
    return ok ? 0 : 1;
}
