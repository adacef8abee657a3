// INI text of any content: the line-keeping document and the one-pass reader agree, a write is
// read back as written (blanks and one pair of quotes dropped, line breaks made blanks, cut at
// 254 characters), every other value stays as it was, and the text survives a save and reload.
#include "FuzzSupport.h"
#include "util/IniDocument.h"

#include <optional>
#include <utility>
#include <vector>

using MUtil::IniDocument;

namespace {

// The names a text mentions: every "[section]" header with every "key=" after it.
std::vector<std::pair<QString, QString>> namesIn(const QString &text)
{
    std::vector<std::pair<QString, QString>> out;
    QString section;
    QString unified = text;
    unified.replace(u'\r', u'\n'); // CR LF, LF and a lone CR all end a line
    const QStringList lines = unified.split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            section = line.mid(1, line.indexOf(u']') - 1);
        } else if (const qsizetype eq = line.indexOf(u'='); eq > 0) {
            out.emplace_back(section, line.left(eq));
            if (out.size() >= 32) break;
        }
    }
    return out;
}

// Names are stored with blanks (spaces and tabs) at their edges dropped.
QString blanksTrimmed(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return s.mid(b, e - b);
}

bool sameName(const QString &a, const QString &b)
{
    return blanksTrimmed(a).compare(blanksTrimmed(b), Qt::CaseInsensitive) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16) return 0;
    const QStringList p = kxfuzz::parts(data, size, 4);
    const QString &text = p[0];
    const QString &section = p[1];
    const QString &key = p[2];
    const QString &value = p[3];

    IniDocument doc(text);
    auto names = namesIn(text);
    names.emplace_back(section, key);

    // Both readers give the same answers, and a reload of the saved text too.
    std::vector<std::optional<QString>> before;
    const IniDocument reloaded(doc.toString());
    KX_FUZZ_CHECK(doc.toString() == text);
    for (const auto &[s, k] : names) {
        const auto v = doc.value(s, k);
        KX_FUZZ_CHECK(v == IniDocument::lookup(text, s, k));
        KX_FUZZ_CHECK(v == reloaded.value(s, k));
        KX_FUZZ_CHECK(!v || v->size() <= IniDocument::MaxValueLength);
        before.push_back(v);
    }

    if (!doc.setValue(section, key, value)) return 0;
    const QString saved = doc.toString();
    QString stored = value;
    stored.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString expected = MUtil::IniCleanValue(stored);
    const QString s = blanksTrimmed(section), k = blanksTrimmed(key);
    KX_FUZZ_CHECK(doc.value(s, k) == expected);
    KX_FUZZ_CHECK(IniDocument::lookup(saved, s, k) == expected);
    KX_FUZZ_CHECK(IniDocument(saved).value(s, k) == expected);

    // Every other value reads as before.
    const IniDocument savedDoc(saved);
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const auto &[s, k] = names[i];
        if (sameName(s, section) && sameName(k, key)) continue;
        KX_FUZZ_CHECK(savedDoc.value(s, k) == before[i]);
    }
    return 0;
}
