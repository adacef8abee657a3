#include "Catalogue.h"

#include "Text.h"

#include "util/CatalogueNames.h"
#include "util/IniDocument.h"

#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <malloc.h>
#include <sstream>

namespace kxs {

namespace {

bool statFile(const std::string &path, long long &mtime, long long &size, bool &isDir)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    mtime = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    size = st.st_size;
    isDir = S_ISDIR(st.st_mode);
    return true;
}

bool isFile(const std::string &path)
{
    long long m, s;
    bool d;
    return statFile(path, m, s, d) && !d;
}

// The path with every link resolved, or "" when it cannot be resolved.
std::string resolved(const std::string &path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

} // namespace

// ---------------------------------------------------------------------------------------------

bool XmlList::parse(std::string text, const char *keyField, bool keepFields)
{
    text = MUtil::AsUtf8(std::move(text));
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
        return false;
    const pugi::xml_node root = doc.document_element();
    if (!root) return false;

    // Each row runs from its "<" to the next row's "<" (or the root's end tag), blanks trimmed.
    std::vector<size_t> starts;
    for (pugi::xml_node row = root.first_child(); row; row = row.next_sibling()) {
        if (row.type() != pugi::node_element) continue;
        const ptrdiff_t at = row.offset_debug();
        if (at < 1 || size_t(at) > text.size() || text[size_t(at) - 1] != '<') return false;
        starts.push_back(size_t(at) - 1);
        if (keyField)
            mIndex.emplace(MUtil::UpperUtf8(row.child(keyField).child_value()), starts.size() - 1);
    }
    size_t rootEnd = text.rfind("</");
    if (starts.empty() || rootEnd == std::string::npos || rootEnd < starts.back())
        rootEnd = text.size();

    mMarkup.reserve(text.size() + 16);
    mMarkup = "<DATI>";
    mRows.reserve(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        size_t end = i + 1 < starts.size() ? starts[i + 1] : rootEnd;
        while (end > starts[i] && (text[end - 1] == ' ' || text[end - 1] == '\t' ||
                                   text[end - 1] == '\r' || text[end - 1] == '\n'))
            --end;
        mRows.emplace_back(mMarkup.size(), end - starts[i]);
        mMarkup.append(text, starts[i], end - starts[i]);
    }
    mMarkup += "</DATI>";

    if (keepFields) {
        if (!mFields.load_buffer(mMarkup.data(), mMarkup.size(), pugi::parse_default,
                                 pugi::encoding_utf8))
            return false;
        for (pugi::xml_node row = mFields.document_element().first_child(); row;
             row = row.next_sibling()) {
            if (row.type() == pugi::node_element) mFieldRows.push_back(row);
        }
    }
    return true;
}

std::optional<size_t> XmlList::find(const std::string &key) const
{
    const auto it = mIndex.find(MUtil::UpperUtf8(key));
    if (it == mIndex.end()) return std::nullopt;
    return it->second;
}

std::string XmlList::field(size_t row, const char *name) const
{
    if (row >= mFieldRows.size()) return {};
    return mFieldRows[row].child(name).child_value();
}

// ---------------------------------------------------------------------------------------------

Catalogue::Catalogue(std::string dir) : mDir(std::move(dir))
{
    while (mDir.size() > 1 && mDir.back() == '/')
        mDir.pop_back();
}

bool Catalogue::open(std::string &error)
{
    long long m, s;
    bool d = false;
    if (!statFile(mDir, m, s, d) || !d) {
        error = "not a folder: " + mDir;
        return false;
    }
    if (!statFile(mDir + "/dati", m, s, d) || !d) {
        error = "the catalogue has no dati/ folder: " + mDir;
        return false;
    }
    std::string ini;
    if (readFile(mDir + "/catalogue.ini", ini)) {
        const QString text = QString::fromStdString(MUtil::AsUtf8(std::move(ini)));
        const auto get = [&](const char *key, std::string &into) {
            const auto v = MUtil::IniDocument::lookup(text, QStringLiteral("catalogue"),
                                                      QString::fromLatin1(key));
            if (!v) return;
            // catalogue.ini allows a comment after a value (" ; ..."); the viewer's INI files
            // do not.
            const qsizetype comment = v->indexOf(QLatin1StringView(" ;"));
            const QString value =
                comment < 0 ? *v : MUtil::IniCleanValue(QStringView(*v).first(comment));
            if (!value.isEmpty()) into = value.toStdString();
        };
        get("title", mTitle);
        get("listino", mListino);
        get("setup", mSetup);
    }
    if (mTitle.empty()) {
        const size_t slash = mDir.find_last_of('/');
        mTitle = slash == std::string::npos ? mDir : mDir.substr(slash + 1);
    }
    return true;
}

std::string Catalogue::listPath(int lingua, const std::string &file) const
{
    const std::string own = mDir + "/lists/" + std::to_string(lingua) + "/" + file;
    if (lingua != 1 && isFile(own)) return own;
    return mDir + "/lists/1/" + file;
}

bool Catalogue::hasList(int lingua, const std::string &file) const
{
    return isFile(listPath(lingua, file));
}

std::shared_ptr<const XmlList> Catalogue::list(int lingua, const std::string &file, bool keepFields)
{
    // The key each command looks rows up by; every caller of a file gets the same index.
    const char *keyField = nullptr;
    if (file == MUtil::Names::DrawingsFile.data())
        keyField = "CODICE";
    else if (file.starts_with(MUtil::Names::ArticlesFilePrefix.data()))
        keyField = "COD";

    const std::string path = listPath(lingua, file);
    long long mtime = 0, size = 0;
    bool dir = false;
    const bool exists = statFile(path, mtime, size, dir) && !dir;
    std::promise<ListPtr> promise;
    {
        std::unique_lock lock(mListMutex);
        Cached &c = mLists[path];
        if (!exists) {
            c = Cached{};
            return nullptr;
        }
        // A list first loaded without its fields is loaded again when a caller needs them.
        if (c.list && c.mtime == mtime && c.size == size && (!keepFields || c.list->hasFields()))
            return c.list;
        if (c.pending.valid() && c.pendingMtime == mtime && c.pendingSize == size &&
            (!keepFields || c.pendingFields)) {
            const std::shared_future<ListPtr> pending = c.pending;
            lock.unlock();
            return pending.get();
        }
        c.pending = promise.get_future().share();
        c.pendingMtime = mtime;
        c.pendingSize = size;
        c.pendingFields = keepFields;
    }
    // Loaded outside the lock: a big list must not hold up answers from other lists.
    std::string text;
    auto loaded = std::make_shared<XmlList>();
    ListPtr list;
    if (readFile(path, text) && loaded->parse(std::move(text), keyField, keepFields))
        list = std::move(loaded);
    {
        std::lock_guard lock(mListMutex);
        Cached &c = mLists[path];
        if (list) {
            c.mtime = mtime;
            c.size = size;
            c.list = list;
        }
        if (c.pendingMtime == mtime && c.pendingSize == size && c.pendingFields == keepFields)
            c.pending = {};
    }
    promise.set_value(list);
    // Loading leaves the read buffer and the parser's work memory free in this thread's arena:
    // given back to the system now, so resident memory follows the lists really held.
    malloc_trim(0);
    return list;
}

void Catalogue::preload(int lingua)
{
    using namespace MUtil::Names;
    list(lingua, DrawingListFile.data());
    list(lingua, DrawingsFile.data());
    if (isSafeToken(mListino))
        list(lingua, std::string(ArticlesFilePrefix.data()) + mListino + ".xml");
}

std::optional<std::string> Catalogue::datiPath(const std::string &asked)
{
    // The viewer's own rule decides which names may be asked for; a name from a client that
    // writes windows-1252 is read as it meant it.
    const std::string name = MUtil::AsUtf8(asked);
    if (!MUtil::IsPlainFileName(name)) return std::nullopt;
    const std::string folder = mDir + "/dati";
    const std::string key = MUtil::UpperUtf8(name);

    // The name index follows the folder's own time stamp, which changes when a file is added,
    // removed or renamed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        long long stamp = 0, s = 0;
        bool d = false;
        if (!statFile(folder, stamp, s, d) || !d) return std::nullopt;
        std::string stored;
        {
            std::lock_guard lock(mDatiMutex);
            bool unread = false;
            if (stamp != mDatiStamp || attempt == 1) {
                if (DIR *dh = ::opendir(folder.c_str())) {
                    mDatiNames.clear();
                    while (dirent *e = ::readdir(dh)) {
                        const std::string n = e->d_name;
                        if (n == "." || n == "..") continue;
                        // A file named in windows-1252 (unpacked from an old archive) is
                        // found by the name the lists give it, which reach the viewer as UTF-8.
                        mDatiNames.emplace(MUtil::UpperUtf8(MUtil::AsUtf8(n)), n);
                    }
                    ::closedir(dh);
                    mDatiStamp = stamp;
                } else {
                    // Not readable now (out of descriptors, say): the index is read again next
                    // time instead of being kept empty until the folder changes.
                    unread = true;
                }
            }
            const auto it = mDatiNames.find(key);
            if (it != mDatiNames.end())
                stored = it->second;
            else if (unread)
                stored = asked; // the name as asked; opening it tells what is wrong
            else
                return std::nullopt;
        }
        const std::string path = folder + "/" + stored;
        // A link in dati/ is served only when it stays inside dati/ (a link to /etc/passwd or to
        // the catalogue's own settings is not).
        if (isFile(path) && insideDati(folder, path)) return path;
    }
    return std::nullopt;
}

std::vector<std::string> Catalogue::datiFiles()
{
    std::vector<std::string> names;
    if (DIR *dh = ::opendir((mDir + "/dati").c_str())) {
        while (dirent *e = ::readdir(dh)) {
            const std::string n = MUtil::AsUtf8(e->d_name);
            if (n != "." && n != ".." && MUtil::IsPlainFileName(n)) names.push_back(n);
        }
        ::closedir(dh);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::remove_if(names.begin(), names.end(),
                               [this](const std::string &n) { return !datiPath(n); }),
                names.end());
    return names;
}

bool Catalogue::insideDati(const std::string &folder, const std::string &path)
{
    {
        std::lock_guard lock(mDatiMutex);
        if (mDatiRoot.empty()) mDatiRoot = resolved(folder);
    }
    const std::string real = resolved(path);
    return !mDatiRoot.empty() && real.size() > mDatiRoot.size() &&
           real.compare(0, mDatiRoot.size(), mDatiRoot) == 0 && real[mDatiRoot.size()] == '/';
}

std::string Catalogue::text(int lingua, const std::string &key, const std::string &def)
{
    const auto path = datiPath(mTitle + ".ini");
    if (!path) return def;
    std::string ini;
    if (!readFile(*path, ini)) return def;
    // Read as the viewer reads the same file.
    const auto v = MUtil::IniDocument::lookup(
        QString::fromStdString(MUtil::AsUtf8(std::move(ini))),
        MUtil::Names::LanguageSectionPrefix + QString::number(lingua), QString::fromStdString(key));
    if (!v || v->isEmpty()) return def;
    return v->toStdString();
}

// ---------------------------------------------------------------------------------------------

std::string fileStamp(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    std::tm tm{};
    if (!::localtime_r(&st.st_mtime, &tm)) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace kxs
