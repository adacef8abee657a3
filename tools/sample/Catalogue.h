// The demo catalogue: its model (categories, drawings, articles, prices) and the writer of the
// catalogue folder the server serves (lists/, dati/, catalogue.ini).
#pragma once

#include "Drawing.h"
#include "Texts.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace sample {

struct Options
{
    QString out;
    int drawings = 12;
    int articles = 0; // 0: enough for the drawings
    uint64_t seed = 1;
    QString title = QStringLiteral("Demo");
    enum class Pictures { Normal, Small, None } pictures = Pictures::Normal;
    int distinctPictures = 0; // 0: one per drawing up to 60 drawings, else 60 shared
    int quality = 85;
    bool archives = true;
    // Pictures written as SVG drawings instead of JPEG: the last `svgPictures` distinct pictures
    // (-1: all of them).
    int svgPictures = 0;
    bool quiet = false;
};

struct Article
{
    QString code;
    PartKind kind;
    QString spec;
    int64_t price0 = 0; // ten-thousandths
    int64_t price1 = 0;
    bool comma = false; // writes its price with "," in the article lists
};

struct Category
{
    QString key;
    Tr name;
    int family = 0;
};

struct DrawingEntry
{
    QString code;
    int category = 0;
    int design = 0;
    std::vector<int> slotArticle; // article index of each slot of its design
};

// Article description in one language: noun, blank, size or type.
QString articleDescription(const Article &a, int language);
// Price as text: up to four decimals without trailing zeros, at least two, with `sep`.
QString priceText(int64_t tenThousandths, QChar sep);

class Catalogue
{
public:
    explicit Catalogue(const Options &options);
    // Writes the whole folder; false (with a message on stderr) when something could not be
    // written.
    bool write();

    const std::vector<Category> &categories() const { return mCategories; }
    const std::vector<DrawingEntry> &drawings() const { return mDrawings; }
    const std::vector<Article> &articles() const { return mArticles; }

private:
    bool writeLists();
    bool writePictures();
    bool writeIni();
    bool writeFixedFiles();
    bool writeArchives();
    QString pictureName(int design) const;
    bool isSvgPicture(int design) const;
    QSize pictureSize(int design) const;

    Options mOpt;
    std::vector<Category> mCategories;
    std::vector<DrawingEntry> mDrawings;
    std::vector<Article> mArticles;
    std::vector<Design> mDesigns;
    std::vector<int> mDesignFamily;
    // Per design: each zone's slot and its text up to (not including) the code token.
    std::vector<std::vector<std::pair<int, QByteArray>>> mDesignZones;
};

// Fixed files of dati/ (Documents.cpp).
bool writeTemplates(const QString &dati);
bool writeStyleSheet(const QString &dati);
bool writePlaceholder(const QString &dati, int quality);
bool writeLogo(const QString &dati, const QString &title);
bool writeIcon(const QString &dati);
bool writeHelp(const QString &path, int language, const QString &title, const QImage &sample);
bool writeSetupProgram(const QString &path);

} // namespace sample
