// One catalogue folder as the server sees it: its settings, its XML lists (loaded on first use,
// indexed, reloaded when the file changes) and its file folder dati/ (names matched without
// regard to case).
#pragma once

#include <pugixml.hpp>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kxs {

// One list file: rows of named fields under one root element. The rows are kept as the markup
// they had in the file, so a whole list is answered without serialising anything, and one copy
// of the text is all the memory a list needs.
class XmlList
{
public:
    // Parses `text` (UTF-8, or windows-1252). `keyField`, when given, is indexed by its
    // upper-cased value (first row wins). With `keepFields` the rows stay parsed for field().
    // False when the text is not XML.
    bool parse(std::string text, const char *keyField, bool keepFields = false);

    size_t rowCount() const { return mRows.size(); }
    bool hasFields() const { return mFieldRows.size() == mRows.size(); }
    // The row whose key field equals `key` without regard to case.
    std::optional<size_t> find(const std::string &key) const;
    // A field of a row (lists parsed with `keepFields` only; "" otherwise).
    std::string field(size_t row, const char *name) const;
    // Markup of one row, as stored.
    std::string_view rowMarkup(size_t row) const
    {
        return std::string_view(mMarkup).substr(mRows[row].first, mRows[row].second);
    }
    void appendRowMarkup(size_t row, std::string &out) const { out += rowMarkup(row); }
    // "<DATI>" + every row + "</DATI>".
    const std::string &markup() const { return mMarkup; }

private:
    std::string mMarkup;
    std::vector<std::pair<size_t, size_t>> mRows; // offset and length in mMarkup
    std::unordered_map<std::string, size_t> mIndex;
    pugi::xml_document mFields;
    std::vector<pugi::xml_node> mFieldRows;
};

class Catalogue
{
public:
    explicit Catalogue(std::string dir);

    // Reads catalogue.ini; false (with `error`) when the folder is not a catalogue.
    bool open(std::string &error);

    const std::string &dir() const { return mDir; }
    const std::string &title() const { return mTitle; }
    const std::string &listino() const { return mListino; }
    const std::string &setup() const { return mSetup; }

    // A list of language `lingua` (lists/<lingua>/<file>, else lists/1/<file>); null when the
    // file is missing or not XML. immagini.xml is indexed by CODICE, articoli-*.xml by COD.
    std::shared_ptr<const XmlList> list(int lingua, const std::string &file,
                                        bool keepFields = false);
    // Loads the lists a viewer asks for first (drawing list, drawings, default price list).
    void preload(int lingua);
    // True when lists/<lingua>/<file> or lists/1/<file> exists.
    bool hasList(int lingua, const std::string &file) const;

    // Full path of the dati/ file whose name equals `name` without regard to case; nullopt for a
    // name that is missing or would leave the folder.
    std::optional<std::string> datiPath(const std::string &name);
    // The names (UTF-8) of the plain files directly in dati/, in byte order; those datiPath()
    // refuses are left out.
    std::vector<std::string> datiFiles();

    // A text of the catalogue INI file (dati/<title>.ini), section "lingua<n>", or `def`.
    std::string text(int lingua, const std::string &key, const std::string &def);

private:
    std::string listPath(int lingua, const std::string &file) const;
    // True when `path`, its links resolved, lies inside `folder` (dati/).
    bool insideDati(const std::string &folder, const std::string &path);

    using ListPtr = std::shared_ptr<const XmlList>;
    struct Cached
    {
        long long mtime = 0;
        long long size = -1;
        ListPtr list;
        // A load in progress, which later callers wait for instead of loading the file again.
        std::shared_future<ListPtr> pending;
        long long pendingMtime = 0;
        long long pendingSize = -1;
        bool pendingFields = false;
    };

    std::string mDir;
    std::string mTitle;
    std::string mListino = "0";
    std::string mSetup = "SetupQuarvel.exe";

    std::mutex mListMutex;
    std::map<std::string, Cached> mLists;

    std::mutex mDatiMutex;
    long long mDatiStamp = -1;
    std::unordered_map<std::string, std::string> mDatiNames; // upper-case name -> stored name
    std::string mDatiRoot; // dati/ with its links resolved, found on first use
};

// Local modification time of a file as YYYYMMDDhhmmss; "" when it cannot be read.
std::string fileStamp(const std::string &path);

} // namespace kxs
