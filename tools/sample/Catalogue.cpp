/*
 * Builds a deterministic demo spare-parts catalogue from Options, then writes it out as XML lists,
 * an ini profile, fixed support files, pictures and a few archives. The constructor does all the
 * modelling from one seed, in order: categories, drawings grouped by category, designs with their
 * outlined zones, articles with two price lists, and the article for every slot of every drawing.
 * write() creates the output folders, then calls the list, ini, fixed-file, picture and archive
 * writers, which read the vectors the constructor filled. List, ini and picture files go through
 * QSaveFile, so a target is replaced only after a complete write.
 */
#include "Catalogue.h"

#include "Random.h"
#include "util/CatalogueNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sample {

namespace Names = MUtil::Names;

namespace {

// Only prints the message on stderr with the program prefix; callers still return their own
// failure.
void complain(const QString &what)
{
    std::fprintf(stderr, "kestrix-sample: %s\n", qPrintable(what));
}

// Streams one XML list to a file without holding it all in memory.
class ListWriter
{
public:
    // If opening fails, mOk stays false: rows are still buffered but never written, and finish()
    // reports false. The 1 MiB reserve matches the flush threshold in row(), so the buffer rarely
    // reallocates.
    explicit ListWriter(const QString &path) : mFile(path)
    {
        mOk = mFile.open(QIODevice::WriteOnly);
        if (!mOk) complain(QStringLiteral("cannot write ") + path);
        mBuf.reserve(1 << 20);
        mBuf += "<DATI>\n";
    }
    // Appends one R element with a child element per field, in the order given. Field names go in
    // unescaped, so they must be plain tag names; values pass through escape(). Example:
    // row({{"COD", "A&B"}}) appends <R><COD>A&amp;B</COD></R> and a newline.
    void row(std::initializer_list<std::pair<const char *, QByteArrayView>> fields)
    {
        mBuf += "<R>";
        for (const auto &[name, value] : fields) {
            mBuf += '<';
            mBuf += name;
            mBuf += '>';
            escape(value);
            mBuf += "</";
            mBuf += name;
            mBuf += '>';
        }
        mBuf += "</R>\n";
        // Once more than 1 MiB is buffered it goes to the file, so memory stays bounded however
        // many rows a list has.
        if (mBuf.size() > (1 << 20)) flush();
    }
    // Must be called once, after the last row: it closes the root element, flushes and commits.
    // After any failed write the && skips commit(), so the QSaveFile discards its temporary file
    // on destruction and any earlier target stays in place.
    bool finish()
    {
        mBuf += "</DATI>\n";
        flush();
        return mOk && mFile.commit();
    }

private:
    // Escapes only the three characters that matter in element text; quotes pass through because
    // values never go into attributes. Bytes are copied one at a time, so UTF-8 sequences are kept
    // unchanged.
    void escape(QByteArrayView v)
    {
        for (char c : v) {
            switch (c) {
            case '&':
                mBuf += "&amp;";
                break;
            case '<':
                mBuf += "&lt;";
                break;
            case '>':
                mBuf += "&gt;";
                break;
            default:
                mBuf += c;
            }
        }
    }
    // After the first short write mOk stays false and later flushes skip writing; the buffer is
    // cleared either way, so memory stays bounded.
    void flush()
    {
        if (mOk && mFile.write(mBuf) != mBuf.size()) mOk = false;
        mBuf.clear();
    }
    // Writes go to a temporary file, which replaces the target only on commit().
    QSaveFile mFile;
    QByteArray mBuf;
    bool mOk = false;
};

// Writes a whole buffer atomically: a failure in open, write or commit is reported, returns false
// and leaves the target untouched.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        complain(QStringLiteral("cannot write ") + path);
        return false;
    }
    return true;
}

// The same list in every language folder: a hard link where the file system allows it.
bool shareFile(const QString &from, const QString &to)
{
    // link() refuses an existing target, and QFile::copy also needs the target gone, so any
    // earlier file at that path is removed first.
    QFile::remove(to);
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    // Falls back to a plain copy where a hard link cannot be made, for instance across file
    // systems.
    return QFile::copy(from, to);
}

// Returns the size or type text for a part kind. Every number is drawn from r in a fixed order, so
// a seed always gives the same specs; adding or reordering a draw shifts every later value.
// Chained arg() calls are evaluated left to right, so the draws happen in the order they are
// written.
QString spec(PartKind kind, Random &r)
{
    // Frame sizes shared by housings, covers and rotors; index draws from 0 to 6 cover its seven
    // entries.
    static const int frame[] = {63, 71, 80, 90, 100, 112, 132};
    switch (kind) {
    case PartKind::Housing:
    case PartKind::Cover:
        return QStringLiteral("GR.%1").arg(frame[r.range(0, 6)]);
    case PartKind::Shaft:
        // Example: draws 6 and 20 give "D.30 L=200".
        return QStringLiteral("D.%1 L=%2").arg(r.range(4, 9) * 5).arg(r.range(12, 30) * 10);
    case PartKind::Gear:
        return QStringLiteral("Z=%1 M%2").arg(r.range(14, 60)).arg(r.range(1, 4));
    case PartKind::Bearing: {
        static const char *suffix[] = {"", "-2RS", "-ZZ", "-2RS C3"};
        // Example: draws 2, 5 and 1 give "6205-2RS". The middle number is zero-padded to two
        // digits, so draw 5 becomes 05.
        return QStringLiteral("6%1%2%3")
            .arg(r.range(0, 3))
            .arg(r.range(1, 12), 2, 10, QLatin1Char('0'))
            .arg(QLatin1String(suffix[r.range(0, 3)]));
    }
    case PartKind::Washer:
        return QStringLiteral("D.%1 UNI 6592").arg(r.range(3, 12) * 2);
    case PartKind::Bolt: {
        static const int len[] = {16, 20, 25, 30, 35, 40, 50, 60};
        return QStringLiteral("M%1X%2 8.8").arg(r.range(3, 8) * 2).arg(len[r.range(0, 7)]);
    }
    case PartKind::Nut:
        return QStringLiteral("M%1 CL.8").arg(r.range(3, 12) * 2);
    case PartKind::Spring:
        return QStringLiteral("D.%1X%2").arg(r.range(10, 40)).arg(r.range(20, 80));
    case PartKind::Seal: {
        // The second dimension is d plus a draw from 8 to 20. Example: draws 25, 10 and 7 give
        // "25X35X7".
        const int d = r.range(10, 60);
        return QStringLiteral("%1X%2X%3").arg(d).arg(d + r.range(8, 20)).arg(r.range(5, 10));
    }
    case PartKind::Spacer:
        return QStringLiteral("D.%1X%2").arg(r.range(12, 60)).arg(r.range(4, 30));
    case PartKind::Impeller:
        return QStringLiteral("D.%1 Z=%2").arg(r.range(8, 30) * 10).arg(r.range(5, 9));
    case PartKind::Rotor:
        return QStringLiteral("GR.%1 %2P").arg(frame[r.range(0, 6)]).arg(r.range(1, 3) * 2);
    default:
        // Unlisted kinds get an empty spec, so their description is the noun followed by a blank.
        return {};
    }
}

// Price ranges by kind, in whole cents.
std::pair<int, int> priceRange(PartKind kind)
{
    // The constructor passes these bounds to Random::range and multiplies the result by 100 to get
    // ten-thousandths. Unlisted kinds fall back to 1.00 to 10.00.
    switch (kind) {
    case PartKind::Housing:
        return {12000, 48000};
    case PartKind::Cover:
        return {2500, 9000};
    case PartKind::Shaft:
        return {3000, 12000};
    case PartKind::Gear:
        return {2500, 15000};
    case PartKind::Bearing:
        return {600, 4500};
    case PartKind::Washer:
        return {8, 90};
    case PartKind::Bolt:
        return {18, 250};
    case PartKind::Nut:
        return {10, 120};
    case PartKind::Spring:
        return {150, 1200};
    case PartKind::Seal:
        return {200, 1500};
    case PartKind::Spacer:
        return {200, 1800};
    case PartKind::Impeller:
        return {4000, 16000};
    case PartKind::Rotor:
        return {15000, 60000};
    default:
        return {100, 1000};
    }
}

} // namespace

// language indexes the noun table directly, with no bounds check. An empty spec leaves a trailing
// blank.
QString articleDescription(const Article &a, int language)
{
    return partNoun(a.kind)[size_t(language)] + QLatin1Char(' ') + a.spec;
}

// Splits ten-thousandths into whole units and a zero-padded four-digit fraction, then drops
// trailing zeros. Example: 12300 gives "1.2300", then "1.230", then "1.23"; 1040 gives "0.1040"
// and stops at "0.104".
QString priceText(int64_t v, QChar sep)
{
    QString s = QString::number(v / 10000) + sep +
                QStringLiteral("%1").arg(v % 10000, 4, 10, QLatin1Char('0'));
    // indexOf(sep) < size - 3 holds while three or more digits follow the separator, so at least
    // two decimals always remain.
    while (s.endsWith(QLatin1Char('0')) && s.indexOf(sep) < s.size() - 3)
        s.chop(1);
    return s;
}

// All random choices come from rnd, seeded by mOpt.seed, except design shapes, which get seeds of
// their own. The same Options therefore reproduce the same catalogue.
Catalogue::Catalogue(const Options &options) : mOpt(options)
{
    Random rnd(mOpt.seed);
    // At least one drawing is made even when the option is zero or negative, so the front() calls
    // in the writers always have an element.
    const int n = std::max(1, mOpt.drawings);

    // Categories: about a dozen drawings each, named families first.
    const int catCount = n <= 12 ? std::min(n, 4) : (n + 11) / 12;
    // Examples of the count above: 12 drawings give 4 categories, 13 give 2, and 100 give 9.
    // Category c takes family c modulo the family count. The first categories use the family names
    // and later ones get numbered group names. Keys run C001, C002 and so on.
    for (int c = 0; c < catCount; ++c) {
        const auto &fams = families();
        Category cat;
        cat.family = c % int(fams.size());
        cat.key = QStringLiteral("C%1").arg(c + 1, 3, 10, QLatin1Char('0'));
        cat.name = c < int(fams.size()) ? fams[size_t(c)].name : numberedGroup(c + 1);
        mCategories.push_back(cat);
    }

    // Designs: one per drawing, or a fixed number shared by drawings of the same family.
    int designs = mOpt.distinctPictures > 0 ? mOpt.distinctPictures : (n <= 60 ? n : 60);
    // Default: one design per drawing up to 60 drawings, else 60; there are never more designs
    // than drawings. Example: 100 drawings give 60 shared designs.
    designs = std::min(designs, n);
    // shared is fixed here, before the raise below, so it stays true even when the raise brings
    // designs back up to n.
    const bool shared = designs < n;
    const int familyCount = int(families().size());
    // With shared designs, each family should own a design where the drawings allow it, so the
    // count is raised to the family count, capped at n.
    if (shared) designs = std::max(designs, std::min(n, familyCount));

    // Drawings, grouped by category (rows of a category stand together).
    std::vector<int> perPrefix(size_t(familyCount), 0);
    // perPrefix counts drawings per family across all categories, which gives each family prefix
    // its own running number.
    for (int i = 0; i < n; ++i) {
        DrawingEntry d;
        // i * catCount / n splits the drawings into contiguous runs, computed in 64 bits so the
        // product cannot overflow. With 100 drawings and 9 categories, drawings 0 to 11 fall in
        // category 0 and drawing 12 in category 1.
        d.category = int(int64_t(i) * catCount / n);
        const int fam = mCategories[size_t(d.category)].family;
        const int number = ++perPrefix[size_t(fam)];
        // Code numbers rise by 10 per drawing, plus 5 on every third. Numbers 1, 2, 3, 4 give 110,
        // 120, 135, 140, so codes stay unique within a family prefix.
        d.code = families()[size_t(fam)].prefix + QLatin1Char('-') +
                 QString::number(100 + number * 10 + (number % 3 == 0 ? 5 : 0));
        // Unshared: the design index equals the drawing index and the design inherits the
        // drawing's family; pictureName relies on this one-to-one case.
        if (!shared) {
            d.design = i;
            mDesignFamily.push_back(fam);
        } else {
            // Designs with the family of the drawing: design j has family j % familyCount.
            const int perFam = std::max(1, (designs - fam + familyCount - 1) / familyCount);
            d.design = fam + familyCount * ((number - 1) % perFam);
            // Fallback for a family with no design below the limit. This can happen only when
            // there are fewer drawings than families.
            if (d.design >= designs) d.design = fam % designs;
        }
        mDrawings.push_back(d);
    }
    // In shared mode, design families are assigned here by the same j % familyCount rule the loop
    // above assumed.
    if (shared)
        for (int j = 0; j < designs; ++j)
            mDesignFamily.push_back(j % familyCount);

    // Each design is seeded from the catalogue seed and its index, not from rnd, so its shape does
    // not depend on how many draws came before.
    for (int j = 0; j < designs; ++j) {
        const QSize size = pictureSize(j);
        mDesigns.push_back(
            Design::make(mOpt.seed * 1000003ull + uint64_t(j), mDesignFamily[size_t(j)], size));
        std::vector<std::pair<int, QByteArray>> zones;
        for (const ZoneShape &z : mDesigns.back().zones()) {
            // Zone text is the point count, then ",x;y" for each point. Coordinates are mapped
            // into a 0..2000 space whatever the picture size, then clamped and rounded to one
            // decimal. Example: point (400, 300) on a 1600 x 1200 picture becomes 500.0;500.0,
            // which the replacements trim to 500;500.
            QByteArray text = QByteArray::number(z.outline.size());
            for (const QPointF &p : z.outline) {
                const double x = std::clamp(p.x() * 2000.0 / size.width(), 0.0, 2000.0);
                const double y = std::clamp(p.y() * 2000.0 / size.height(), 0.0, 2000.0);
                text += ',' + QByteArray::number(std::round(x * 10) / 10, 'f', 1) + ';' +
                        QByteArray::number(std::round(y * 10) / 10, 'f', 1);
            }
            // replace(".0;") trims x values, and replace(".0,") trims y values that are followed
            // by another point. The slot is kept beside the text so writeLists can attach the
            // article of that slot.
            zones.emplace_back(z.slot, text.replace(".0;", ";").replace(".0,", ","));
        }
        // ".0" trimmed from the last y as well, which the replacements above cannot reach.
        for (auto &z : zones)
            if (z.second.endsWith(".0")) z.second.chop(2);
        // mDesignZones is indexed like mDesigns.
        mDesignZones.push_back(std::move(zones));
    }

    // Articles: enough of each kind for every drawing, plus spare ones only in the price lists.
    int needed = 0;
    // needed sums slots over all drawings, so a design used by many drawings counts once for each
    // of them.
    for (const DrawingEntry &d : mDrawings)
        needed += int(mDesigns[size_t(d.design)].slots().size());
    // Default count: half the needed slots (needed capped at 100000 before halving) plus 40, and
    // never below 60. Example: 300 slots give 190 articles.
    const int total =
        mOpt.articles > 0 ? mOpt.articles : std::max(60, std::min(needed, 100000) / 2 + 40);
    // Codes start between 10000 and 10300 and rise by 1 to 9 per article, so they are unique and
    // increasing.
    int code = 10000 + rnd.range(0, 300);
    auto byKind = std::vector<std::vector<int>>(size_t(PartKindCount));
    for (int i = 0; i < total; ++i) {
        Article a;
        // The first PartKindCount articles take each kind once, so every kind's pool has an
        // article whenever total is at least PartKindCount; the rest draw random kinds.
        a.kind = PartKind(i < PartKindCount ? i : rnd.range(0, PartKindCount - 1));
        code += rnd.range(1, 9);
        a.code = QStringLiteral("KX-") + QString::number(code);
        a.spec = spec(a.kind, rnd);
        const auto [lo, hi] = priceRange(a.kind);
        // Cents times 100 gives ten-thousandths, the unit priceText expects.
        a.price0 = int64_t(rnd.range(lo, hi)) * 100;
        // The second list is 15% dearer, kept to the cent (to a tenth of a cent below 1).
        const int64_t raw = a.price0 * 115 / 100;
        // Example: 12.34 (123400) gives raw 141910, which rounds to the cent as 141900, or 14.19.
        // 0.09 (900) gives raw 1035, which rounds to the tenth of a cent as 1040, printed 0.104.
        const int64_t unit = raw < 10000 ? 10 : 100;
        a.price1 = (raw + unit / 2) / unit * unit;
        // About four in ten articles print their price with a comma in the article lists; the
        // assembly lists always use a point.
        a.comma = rnd.chance(0.4);
        // byKind holds article indexes per kind in creation order, so the first few of each kind
        // act as the common sizes chosen below.
        byKind[size_t(a.kind)].push_back(int(mArticles.size()));
        mArticles.push_back(a);
    }
    // Slots are filled in the design's slot order, so slotArticle[s] is the article for slot s of
    // the drawing's design.
    for (DrawingEntry &d : mDrawings) {
        for (const Slot &s : mDesigns[size_t(d.design)].slots()) {
            const auto &pool = byKind[size_t(s.kind)];
            // Small parts come from a few common sizes, so drawings share them.
            const int span = s.kind == PartKind::Bolt || s.kind == PartKind::Washer ||
                                     s.kind == PartKind::Nut || s.kind == PartKind::Bearing
                                 ? std::min<int>(int(pool.size()), 3)
                                 : int(pool.size());
            // Two positions of one drawing never share an article while the pool allows it.
            int pick = rnd.range(0, span - 1);
            // pick is drawn within the span, but the probe can walk past it through the whole
            // pool. If every article of the kind is already in this drawing, pick keeps its first
            // value and the article repeats.
            for (int tries = 0; tries < int(pool.size()); ++tries) {
                // The probe wraps round the pool: with a pool of 5 and pick 3, the candidates are
                // 3, 4, 0, 1, 2.
                const int candidate = pool[size_t((pick + tries) % int(pool.size()))];
                if (std::find(d.slotArticle.begin(), d.slotArticle.end(), candidate) ==
                    d.slotArticle.end()) {
                    pick = (pick + tries) % int(pool.size());
                    break;
                }
            }
            d.slotArticle.push_back(pool[size_t(pick)]);
        }
    }
}

// A negative svgPictures makes every design SVG, 0 makes none, and otherwise the last svgPictures
// designs are SVG. Example: 60 designs with svgPictures 5 give SVG for designs 55 to 59.
bool Catalogue::isSvgPicture(int design) const
{
    return mOpt.svgPictures < 0 || design >= int(mDesigns.size()) - mOpt.svgPictures;
}

QString Catalogue::pictureName(int design) const
{
    const QString ext = isSvgPicture(design) ? QStringLiteral(".svg") : QStringLiteral(".jpg");
    // With one design per drawing, the picture takes the drawing's code; otherwise designs are
    // numbered TAV00001, TAV00002 and so on. Both the lists and the picture files call this, which
    // keeps their names in step.
    if (mDesigns.size() == mDrawings.size()) return mDrawings[size_t(design)].code + ext;
    return QStringLiteral("TAV%1").arg(design + 1, 5, 10, QLatin1Char('0')) + ext;
}

QSize Catalogue::pictureSize(int design) const
{
    // Every fourth design (3, 7, 11 ...) is a 3:2 landscape sheet and the rest are 4:3; Small
    // halves the Normal sizes.
    const bool wide = design % 4 == 3;
    if (mOpt.pictures == Options::Pictures::Small) return wide ? QSize(1200, 800) : QSize(800, 600);
    return wide ? QSize(2400, 1600) : QSize(1600, 1200);
}

// Creates the folders, then runs each writer even after an earlier one failed, because each call
// is evaluated before && ok. The result is false if any step failed.
bool Catalogue::write()
{
    QDir root(mOpt.out);
    // mkpath also creates the output root itself.
    if (!root.mkpath(QStringLiteral("dati"))) {
        complain(QStringLiteral("cannot create ") + mOpt.out);
        return false;
    }
    // These results are not checked; a missing folder shows up later as a failed list write.
    for (int l = 1; l <= LanguageCount; ++l)
        root.mkpath(QStringLiteral("lists/%1").arg(l));
    bool ok = writeLists();
    ok = writeIni() && ok;
    ok = writeFixedFiles() && ok;
    ok = writePictures() && ok;
    // Archives pack picture files, so they are skipped when no pictures are written.
    if (mOpt.archives && mOpt.pictures != Options::Pictures::None) ok = writeArchives() && ok;
    // The top-level profile names the title, price list 0 and the setup program that
    // writeFixedFiles writes. The title goes in as UTF-8 without escaping.
    const QByteArray ini = "[catalogue]\n"
                           "title=" +
                           mOpt.title.toUtf8() +
                           "\n"
                           "listino=0\n"
                           "setup=SetupQuarvel.exe\n";
    ok = writeBytes(root.filePath(QStringLiteral("catalogue.ini")), ini) && ok;
    return ok;
}

// Writes, into each language folder, the drawings file, the drawing list, and an article file and
// an assemblies file for each of the two price lists.
bool Catalogue::writeLists()
{
    bool ok = true;
    const QString lists = mOpt.out + QStringLiteral("/lists/");
    // Drawing records carry no translated text: written once, shared by every language.
    {
        ListWriter w(lists + QStringLiteral("1/") + Names::DrawingsFile);
        // memo is reused across rows so it keeps its capacity.
        QByteArray memo;
        for (const DrawingEntry &d : mDrawings) {
            memo.clear();
            // MEMO joins the zones with '|'; each zone is its text followed by ',' and the code of
            // the article in that slot. Example: zone "3,10;20,30;40,50;60" with article KX-10023
            // gives "3,10;20,30;40,50;60,KX-10023".
            for (const auto &[slot, text] : mDesignZones[size_t(d.design)]) {
                if (!memo.isEmpty()) memo += '|';
                memo += text;
                memo += ',';
                memo += mArticles[size_t(d.slotArticle[size_t(slot)])].code.toUtf8();
            }
            w.row({{"CODICE", d.code.toUtf8()},
                   {"IMMAGINE", pictureName(d.design).toUtf8()},
                   {"MEMO", memo}});
        }
        ok = w.finish() && ok;
    }
    for (int l = 0; l < LanguageCount; ++l) {
        const QString dir = lists + QString::number(l + 1) + QLatin1Char('/');
        // Folder 1 already holds the drawings file, and the other language folders share it.
        if (l > 0)
            ok = shareFile(lists + QStringLiteral("1/") + Names::DrawingsFile,
                           dir + Names::DrawingsFile) &&
                 ok;
        {
            ListWriter w(dir + Names::DrawingListFile);
            for (const DrawingEntry &d : mDrawings) {
                const Category &c = mCategories[size_t(d.category)];
                // The category key and translated name are repeated on every drawing row.
                w.row({{"CODICE", d.code.toUtf8()},
                       {"CAT", c.key.toUtf8()},
                       {"DES", c.name[size_t(l)].toUtf8()},
                       {"IMMAGINE", pictureName(d.design).toUtf8()}});
            }
            ok = w.finish() && ok;
        }
        // List 0 carries price0 and list 1 price1, and the digit becomes part of each file name.
        for (int list = 0; list < 2; ++list) {
            ListWriter art(dir + Names::ArticlesFilePrefix + QString::number(list) +
                           QStringLiteral(".xml"));
            for (const Article &a : mArticles) {
                const int64_t price = list == 0 ? a.price0 : a.price1;
                // Article lists use each article's own separator, so some prices read 1,23 and
                // others 1.23.
                art.row(
                    {{"COD", a.code.toUtf8()},
                     {"DES", articleDescription(a, l).toUtf8()},
                     {"PR",
                      priceText(price, a.comma ? QLatin1Char(',') : QLatin1Char('.')).toUtf8()}});
            }
            ok = art.finish() && ok;
            ListWriter ass(dir + Names::AssembliesFilePrefix + QString::number(list) +
                           QStringLiteral(".xml"));
            for (const DrawingEntry &d : mDrawings) {
                const auto &slots = mDesigns[size_t(d.design)].slots();
                // One row per part, in the order of their position numbers.
                std::vector<size_t> order(slots.size());
                // Each slot lands at index position - 1, so with positions 1..N the rows come out
                // in position order. Positions below 1 go to index 0, and larger ones wrap modulo
                // the slot count.
                for (size_t s = 0; s < slots.size(); ++s)
                    order[size_t(std::max(0, slots[s].position - 1)) % slots.size()] = s;
                for (size_t s : order) {
                    const Article &a = mArticles[size_t(d.slotArticle[s])];
                    // The reference is the position number, plus the count when the slot repeats:
                    // position 3 with 4 instances gives "3 (4x)".
                    QString ref = QString::number(slots[s].position);
                    if (slots[s].instances > 1)
                        ref += QStringLiteral(" (%1x)").arg(slots[s].instances);
                    // Assembly prices always use a point, whatever the article's comma flag.
                    ass.row(
                        {{"ARTICOLO", d.code.toUtf8()},
                         {"COD", a.code.toUtf8()},
                         {"DESCRIZIONE", articleDescription(a, l).toUtf8()},
                         {"RIFERIMENTO", ref.toUtf8()},
                         {"PREZZO",
                          priceText(list == 0 ? a.price0 : a.price1, QLatin1Char('.')).toUtf8()}});
                }
            }
            ok = ass.finish() && ok;
        }
    }
    return ok;
}

// Builds the profile in memory: a general section with default language 1, a name and a help file
// per language and the separator, then one section per language holding every caption. Language
// numbers in keys and section names are 1-based.
bool Catalogue::writeIni()
{
    QByteArray ini;
    ini += "[" + QByteArray(Names::GeneralSection.data()) + "]\n";
    ini += Names::LanguageKey.data() + QByteArray("=1\n");
    for (int l = 0; l < LanguageCount; ++l)
        ini += Names::LanguageNameKey.data() + QByteArray::number(l + 1) + '=' +
               languageNames()[size_t(l)].toUtf8() + '\n';
    // The blank before 44 is part of the value; the quotes keep it through the profile rules.
    ini += Names::SeparatorKey.data() + QByteArray("=\" 44\"\n");
    // These help file names match the ones writeFixedFiles writes into dati/.
    for (int l = 0; l < LanguageCount; ++l)
        ini += Names::HelpKey.data() + QByteArray::number(l + 1) + "=help" +
               languageTags()[size_t(l)].toUtf8() + ".pdf\n";
    for (int l = 0; l < LanguageCount; ++l) {
        ini += "\n[" + QByteArray(Names::LanguageSectionPrefix.data()) + QByteArray::number(l + 1) +
               "]\n";
        for (const Caption &c : captions())
            ini += c.key.toUtf8() + '=' + c.text[size_t(l)].toUtf8() + '\n';
    }
    // The profile is named after the title and stored in dati/.
    return writeBytes(mOpt.out + QStringLiteral("/dati/") + mOpt.title + QStringLiteral(".ini"),
                      ini);
}

// Runs every fixed-file writer even after a failure and returns false if any of them failed.
bool Catalogue::writeFixedFiles()
{
    const QString dati = mOpt.out + QStringLiteral("/dati");
    bool ok = writeTemplates(dati);
    ok = writeStyleSheet(dati) && ok;
    ok = writePlaceholder(dati, mOpt.quality) && ok;
    ok = writeLogo(dati, mOpt.title) && ok;
    ok = writeIcon(dati) && ok;
    ok = writeSetupProgram(dati + QStringLiteral("/SetupQuarvel.exe")) && ok;
    // The manuals show the first drawing, small.
    QImage sample;
    // The sample is rendered only when a design exists; otherwise writeHelp gets a null image and
    // leaves the cover picture out.
    if (!mDesigns.empty()) sample = mDesigns.front().render(mDrawings.front().code, mOpt.title);
    // One manual per language, named help<tag>.pdf to match the help keys in the profile.
    for (int l = 0; l < LanguageCount; ++l)
        ok = writeHelp(dati + QStringLiteral("/help") + languageTags()[size_t(l)] +
                           QStringLiteral(".pdf"),
                       l, mOpt.title, sample) &&
             ok;
    return ok;
}

// Writes one picture per design into dati/ under pictureName(), as SVG or as a grayscale raster. A
// failed picture is reported and the rest are still written.
bool Catalogue::writePictures()
{
    if (mOpt.pictures == Options::Pictures::None) return true;
    bool ok = true;
    // A picture shows the code and title of the first drawing that uses it.
    std::vector<int> firstUser(mDesigns.size(), -1);
    // Drawings are scanned in order, so firstUser keeps the lowest drawing index. A design that no
    // drawing uses keeps -1 and gets an empty code.
    for (size_t i = 0; i < mDrawings.size(); ++i)
        if (firstUser[size_t(mDrawings[i].design)] < 0)
            firstUser[size_t(mDrawings[i].design)] = int(i);
    for (size_t j = 0; j < mDesigns.size(); ++j) {
        const QString code = firstUser[j] >= 0 ? mDrawings[size_t(firstUser[j])].code : QString();
        const QString path = mOpt.out + QStringLiteral("/dati/") + pictureName(int(j));
        if (isSvgPicture(int(j))) {
            QSaveFile f(path);
            const QByteArray svg = mDesigns[j].renderSvg(code, mOpt.title);
            if (!f.open(QIODevice::WriteOnly) || f.write(svg) != svg.size() || !f.commit()) {
                complain(QStringLiteral("cannot write ") + path);
                ok = false;
            }
            continue;
        }
        const QImage img = mDesigns[j].render(code, mOpt.title);
        QSaveFile f(path);
        // The format follows the file extension: quality applies to JPEG, and compression level 9
        // to PNG.
        QImageWriter w(&f, path.endsWith(QStringLiteral(".png")) ? "png" : "jpg");
        if (!path.endsWith(QStringLiteral(".png")))
            w.setQuality(mOpt.quality);
        else
            w.setCompression(9);
        if (!f.open(QIODevice::WriteOnly) ||
            !w.write(img.convertToFormat(QImage::Format_Grayscale8)) || !f.commit()) {
            complain(QStringLiteral("cannot write ") + path);
            ok = false;
        }
        // Progress is shown only when there are more than 50 designs, after every tenth picture:
        // 10/60, 20/60 and so on.
        if (!mOpt.quiet && mDesigns.size() > 50 && j % 10 == 9)
            std::fprintf(stderr, "pictures: %zu/%zu\n", j + 1, mDesigns.size());
    }
    return ok;
}

// Packs up to three pictures, each into "<name>.7z" beside it. A missing archive program is
// reported but does not count as a failure, so write() can still succeed.
bool Catalogue::writeArchives()
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    if (program.isEmpty()) program = QStandardPaths::findExecutable(QStringLiteral("7z"));
    if (program.isEmpty()) {
        complain(QStringLiteral("no 7-Zip program found: pictures left without archives"));
        return true;
    }
    const QString dati = mOpt.out + QStringLiteral("/dati");
    bool ok = true;
    // A few pictures also as "<name>.7z", so the archive route has something to take.
    for (int j = 0; j < std::min<int>(3, int(mDesigns.size())); ++j) {
        const QString name = pictureName(j);
        const QString archive = name + QStringLiteral(".7z");
        const QString temp = archive + QStringLiteral(".tmp");
        // The archive is built under a temporary name and renamed afterwards, so a failed run
        // never leaves a partial archive under the final name. The temporary file is removed first
        // because the "a" command adds to an existing archive.
        QFile::remove(dati + QLatin1Char('/') + temp);
        QProcess p;
        // The program runs inside dati/ so the archive stores the bare file name; "--" ends the
        // switches so no file name is taken as one.
        p.setWorkingDirectory(dati);
        p.start(program, {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bd"),
                          QStringLiteral("-y"), QStringLiteral("--"), temp, name});
        // Gives up after two minutes; a crash or a nonzero exit also counts as failure.
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            complain(QStringLiteral("7-Zip failed on ") + name);
            QFile::remove(dati + QLatin1Char('/') + temp);
            ok = false;
            continue;
        }
        // QFile::rename does not replace an existing file, so any older archive is removed first.
        QFile::remove(dati + QLatin1Char('/') + archive);
        ok = QFile::rename(dati + QLatin1Char('/') + temp, dati + QLatin1Char('/') + archive) && ok;
    }
    return ok;
}

} // namespace sample
