#include "control/data/xmlRecordset.h"

#include "control/data/DataLog.h"
#include "control/data/PugiMemory.h"
#include "control/data/XmlText.h"
#include "util/Utf8.h"

#include <QFile>
#include <QHash> // std::hash<QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <pugixml.hpp>

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Declarations, processing instructions and comments are kept as nodes so that a list text that
// starts with one of them reads as having no rows; white space between elements is dropped.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration | pugi::parse_pi |
                                 pugi::parse_comments | pugi::parse_doctype;

// Compares a field name given as text with an element name held as UTF-8, without allocating
// for the usual ASCII names.
bool nameEquals(const QString &name, const char *utf8)
{
    const qsizetype n = name.size();
    const QChar *p = name.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c >= 0x80) return QString::fromUtf8(utf8) == name;
        if (static_cast<unsigned char>(utf8[i]) != c) // also stops at the terminating NUL
            return false;
    }
    return utf8[n] == '\0';
}

// Walks the subtree by its sibling and parent links, not by recursion: a field nested a million
// elements deep must not exhaust the stack.
void appendText(pugi::xml_node node, std::string &out)
{
    pugi::xml_node c = node.first_child();
    while (c) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
        if (c.type() == pugi::node_element && c.first_child()) {
            c = c.first_child();
            continue;
        }
        while (!c.next_sibling()) {
            c = c.parent();
            if (c == node) return;
        }
        c = c.next_sibling();
    }
}

// Text content of a node: the texts of all its descendants, joined.
QString textOf(pugi::xml_node node)
{
    if (!node) return {};
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
        return QString::fromUtf8(node.value());
    pugi::xml_node first = node.first_child();
    if (!first) return {};
    if ((first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata) &&
        !first.next_sibling())
        return QString::fromUtf8(first.value());
    std::string s;
    appendText(node, s);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

pugi::xml_node firstField(pugi::xml_node row, const QString &name)
{
    for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && nameEquals(name, c.name())) return c;
    }
    return {};
}

struct StringWriter : pugi::xml_writer
{
    std::string out;
    void write(const void *data, size_t size) override
    {
        out.append(static_cast<const char *>(data), size);
    }
};

QString markupOf(pugi::xml_node node)
{
    StringWriter w;
    node.print(w, "", pugi::format_raw, pugi::encoding_utf8);
    return QString::fromUtf8(w.out.data(), qsizetype(w.out.size()));
}

// The key under which GetNodoIndexed files a value: per code point simple case folding, the same
// folding QString::compare(..., Qt::CaseInsensitive) applies.
QString foldKey(const QString &s)
{
    QString out;
    out.reserve(s.size());
    const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), p[i + 1]);
            ++i;
        }
        const char32_t f =
            (c < 0x80) ? ((c >= 'A' && c <= 'Z') ? c + 32 : c) : QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(f)) {
            out.append(QChar(QChar::highSurrogate(f)));
            out.append(QChar(QChar::lowSurrogate(f)));
        } else {
            out.append(QChar(char16_t(f)));
        }
    }
    return out;
}

// A parse that pugixml tolerates but a strict reader refuses (several top-level elements, text
// outside the root) counts as a text that does not parse.
bool wellFormedTop(const pugi::xml_document &doc)
{
    int elements = 0;
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling()) {
        switch (c.type()) {
        case pugi::node_element:
            ++elements;
            break;
        case pugi::node_pcdata:
        case pugi::node_cdata:
            return false;
        default:
            break;
        }
    }
    return elements == 1;
}

// Parses `buffer` (from kx::xmlmem::allocate) in place; the document takes it over.
bool parseOwned(pugi::xml_document &doc, char *buffer, size_t size)
{
    if (!buffer || size == 0) {
        kx::xmlmem::deallocate(buffer);
        doc.reset();
        return false;
    }
    pugi::xml_parse_result r =
        doc.load_buffer_inplace_own(buffer, size, kParseFlags, pugi::encoding_utf8);
    if (!r || !wellFormedTop(doc)) {
        doc.reset();
        return false;
    }
    return true;
}

// Copies text into parser memory as UTF-8; nullptr when it cannot be had.
char *utf8Buffer(QStringView text, size_t &size)
{
    QStringEncoder enc(QStringEncoder::Utf8);
    const qsizetype need = enc.requiredSpace(text.size());
    char *buf = static_cast<char *>(kx::xmlmem::allocate(size_t(need) + 1));
    if (!buf) return nullptr;
    size = size_t(enc.appendToBuffer(buf, text) - buf);
    return buf;
}

} // namespace

struct xmlRecordset::Impl
{
    pugi::xml_document doc;    // the loaded list
    pugi::xml_document answer; // the last answer unwrapped by PreparaResXml
    pugi::xml_node list;
    std::vector<pugi::xml_node> rows; // children of the list node, for O(1) access by position

    struct FieldIndex
    {
        std::unordered_map<QString, int> firstRow; // folded value -> first row holding it
        int firstLacking = -1; // first row without the field; rows past it are never reached
    };
    std::unordered_map<std::string, FieldIndex> indexes;

    pugi::xml_node row(int i) const
    {
        if (i < 0 || size_t(i) >= rows.size()) return {};
        return rows[size_t(i)];
    }

    void clear()
    {
        indexes.clear();
        rows.clear();
        list = {};
    }

    // `buffer` comes from kx::xmlmem::allocate and is taken over.
    void load(char *buffer, size_t size)
    {
        clear();
        if (!parseOwned(doc, buffer, size)) return;
        list = doc.first_child();
        for (pugi::xml_node c = list.first_child(); c; c = c.next_sibling())
            rows.push_back(c);
    }

    // A list too large for the memory left reads as no list, never as a crash.
    template <typename Step> bool guarded(Step &&step)
    {
        try {
            return step();
        } catch (const std::bad_alloc &) {
            qCWarning(kxDataLog, "a list could not be read: out of memory");
            doc.reset();
            clear();
            return false;
        }
    }
};

xmlRecordset::xmlRecordset() : d(std::make_unique<Impl>()) {}

xmlRecordset::~xmlRecordset() = default;

bool xmlRecordset::Carica(const QString &src)
{
    return d->guarded([&] {
        size_t size = 0;
        char *buf = utf8Buffer(src, size);
        d->load(buf, size);
        return buf != nullptr;
    });
}

bool xmlRecordset::CaricaUtf8(const QByteArray &src)
{
    return d->guarded([&] {
        const size_t size = size_t(src.size());
        char *buf = static_cast<char *>(kx::xmlmem::allocate(size + 1));
        if (buf) std::memcpy(buf, src.constData(), size);
        d->load(buf, size);
        return buf != nullptr;
    });
}

bool xmlRecordset::CaricaFile(const QString &path,
                              const std::function<QString(const QByteArray &)> &decode)
{
    return d->guarded([&] {
        d->doc.reset();
        d->clear();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const qint64 total = f.size();
        if (total < 0) return false;
        char *buf = static_cast<char *>(kx::xmlmem::allocate(size_t(total) + 1));
        if (!buf) return false;
        qint64 got = 0;
        while (got < total) {
            const qint64 n = f.read(buf + got, total - got);
            if (n <= 0) break;
            got += n;
        }
        if (got != total) {
            kx::xmlmem::deallocate(buf);
            return false;
        }
        // The usual list is UTF-8 with no mark and no declaration: parsed where it was read.
        const kx::xml::Encoding enc = kx::xml::SniffEncoding(QByteArrayView(buf, total));
        if (enc.utf8 && enc.bom == 0 && MUtil::IsUtf8(std::string_view(buf, size_t(total)))) {
            d->load(buf, size_t(total));
            return true;
        }
        const QByteArray raw(buf, total);
        kx::xmlmem::deallocate(buf);
        QByteArray unsupported;
        if (decode) {
            // The caller's code page gives text: it goes to the parser's memory in one step.
            const QString text = kx::xml::ToText(raw, decode, &unsupported);
            if (!unsupported.isEmpty()) return false;
            size_t size = 0;
            char *u = utf8Buffer(text, size);
            d->load(u, size);
            return u != nullptr;
        }
        const QByteArray utf8 = kx::xml::ToUtf8(raw, {}, &unsupported);
        if (!unsupported.isEmpty()) return false;
        return CaricaUtf8(utf8);
    });
}

int xmlRecordset::nrRighe() const
{
    return int(d->rows.size());
}

bool xmlRecordset::HasList() const
{
    return bool(d->list);
}

bool xmlRecordset::Successivo()
{
    if (riga < nrRighe()) {
        ++riga;
        return true;
    }
    return false;
}

bool xmlRecordset::Precedente()
{
    if (riga > 0) {
        --riga;
        return true;
    }
    return false;
}

QString xmlRecordset::GetCampo(const QString &Nome) const
{
    return textOf(firstField(d->row(riga), Nome));
}

QString xmlRecordset::GetNomeCampo(int xRiga) const
{
    pugi::xml_node r = d->row(riga);
    if (!r || xRiga < 0) return {};
    pugi::xml_node c = r.first_child();
    for (int i = 0; c && i < xRiga; ++i)
        c = c.next_sibling();
    if (!c) return {};
    const char *name = c.name();
    const char *colon = std::strrchr(name, ':');
    return QString::fromUtf8(colon ? colon + 1 : name);
}

int xmlRecordset::GetNumeroCampi() const
{
    pugi::xml_node r = d->row(riga);
    int n = 0;
    for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling())
        ++n;
    return n;
}

QString xmlRecordset::GetRiga(int xRiga) const
{
    QString t = textOf(d->row(xRiga));
    t.replace(QLatin1Char(' '), QLatin1Char('\t'));
    return t;
}

QString xmlRecordset::GetNodo(const QString &Nome, const QString &Valore) const
{
    if (!d->list) throw Failure("no list loaded");
    for (pugi::xml_node r : d->rows) {
        pugi::xml_node f = firstField(r, Nome);
        if (!f) throw Failure("row without the field");
        if (QString::compare(textOf(f), Valore, Qt::CaseInsensitive) == 0) return markupOf(r);
    }
    return {};
}

QString xmlRecordset::GetNodoIndexed(const QString &Nome, const QString &Valore)
{
    QString why;
    std::optional<QString> found = FindNodoIndexed(Nome, Valore, &why);
    if (!found) throw Failure(why.toStdString());
    return *found;
}

std::optional<QString> xmlRecordset::FindNodoIndexed(const QString &Nome, const QString &Valore,
                                                     QString *why)
{
    auto failure = [why](const char *reason) {
        if (why) *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (!d->list) return failure("no list loaded");
    const std::string key = Nome.toStdString();
    auto it = d->indexes.find(key);
    if (it == d->indexes.end()) {
        Impl::FieldIndex idx;
        idx.firstRow.reserve(d->rows.size());
        for (size_t i = 0; i < d->rows.size(); ++i) {
            pugi::xml_node f = firstField(d->rows[i], Nome);
            if (!f) {
                idx.firstLacking = int(i);
                break;
            }
            idx.firstRow.emplace(foldKey(textOf(f)), int(i)); // keeps the earliest row
        }
        it = d->indexes.emplace(key, std::move(idx)).first;
    }
    const Impl::FieldIndex &idx = it->second;
    auto hit = idx.firstRow.find(foldKey(Valore));
    if (hit != idx.firstRow.end()) return markupOf(d->rows[size_t(hit->second)]);
    if (idx.firstLacking >= 0) return failure("row without the field");
    return QString();
}

QString xmlRecordset::PreparaResXml(const QString &xStr)
{
    try {
        size_t size = 0;
        char *buf = utf8Buffer(xStr, size);
        if (!parseOwned(d->answer, buf, size)) return {};
        pugi::xml_node risposta = d->answer.child("RISPOSTA");
        if (!risposta) return {};
        pugi::xml_attribute a = risposta.first_attribute();
        if (a) a = a.next_attribute();
        if (!a || std::strcmp(a.value(), "1") != 0) return {};
        pugi::xml_node risultato = risposta.child("RISULTATO");
        if (!risultato || !risultato.first_child()) return {};
        return markupOf(risultato.first_child());
    } catch (const std::bad_alloc &) {
        qCWarning(kxDataLog, "an answer could not be read: out of memory");
        return {};
    }
}
