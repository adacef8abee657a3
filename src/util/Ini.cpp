// Catalogue context and INI file access.
#include "util/AtomicFile.h"
#include "util/IniDocument.h"
#include "util/MUtil.h"
#include "util/TextCodec.h"

#include <QFile>
#include <QFileInfo>

namespace MUtil {

namespace {

struct LoadedIni
{
    IniDocument doc;
    int codePage = 0;
    bool bom = false;
};

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

std::optional<LoadedIni> loadIni(const QString &file)
{
    LoadedIni ini;
    ini.codePage = AnsiCodePage();
    QFile f(file);
    if (!f.exists()) return ini;
    if (!QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    if (bytes.startsWith(kUtf8Bom)) {
        ini.bom = true;
        bytes.remove(0, kUtf8Bom.size());
        ini.doc = IniDocument(DecodeCodePage(bytes, 65001, &ini.codePage));
    } else {
        ini.doc = IniDocument(DecodeCodePage(bytes, ini.codePage, &ini.codePage));
    }
    return ini;
}

// Writes `value` and puts the file back in one step. `flush` says whether it is forced to the
// disk first: a default written back is written again at its next read if lost, and the first
// start of a catalogue writes a hundred of them (flushing each took seconds).
bool profileWrite(const QString &file, const QString &section, const QString &key,
                  const QString &value, AtomicFile::Flush flush)
{
    if (file.isEmpty()) return false;
    auto ini = loadIni(file);
    if (!ini || !ini->doc.setValue(section, key, value)) return false;
    const QString text = ini->doc.toString();
    // The file keeps its own encoding, unless the new value cannot be held in it: then the
    // whole file moves to UTF-8 rather than losing letters (only where UTF-8 is the system's).
    int cp = ini->codePage;
    QByteArray bytes = EncodeCodePage(text, cp);
    if (cp != 65001 && AnsiCodePage() == 65001 && DecodeCodePage(bytes, cp) != text)
        bytes = EncodeCodePage(text, cp = 65001);
    if (ini->bom && cp == 65001) bytes.prepend(kUtf8Bom);
    return WriteFileAtomically(file, bytes, AtomicFile::Plain, flush);
}

} // namespace

CatalogueContext &context()
{
    static CatalogueContext ctx;
    return ctx;
}

QString CatalogueIniPath()
{
    const CatalogueContext &c = context();
    // Without a name or a folder there is no catalogue file (never "/.ini" at the root).
    if (c.ProgName.isEmpty() || c.DataFolder.isEmpty()) return {};
    return c.DataFolder + u'/' + c.ProgName + QStringLiteral(".ini");
}

QString ProfileRead(const QString &file, const QString &section, const QString &key)
{
    if (file.isEmpty()) return {};
    QFile f(file);
    if (!QFileInfo(file).isFile() || !f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return {};
    const QString text = bytes.startsWith(kUtf8Bom)
                             ? DecodeCodePage(bytes.sliced(kUtf8Bom.size()), 65001)
                             : DecodeCodePage(bytes, AnsiCodePage());
    return IniDocument::lookup(text, section, key).value_or(QString());
}

bool ProfileWrite(const QString &file, const QString &section, const QString &key,
                  const QString &value)
{
    return profileWrite(file, section, key, value, AtomicFile::FlushWhenReplacing);
}

QString ReadIniValue(const QString &section, const QString &key, const QString &def)
{
    const QString file = CatalogueIniPath();
    const QString value = ProfileRead(file, section, key);
    if (!value.isEmpty() || def.isEmpty()) return value;
    // The default is written back, so the file lists every value it has been asked for.
    profileWrite(file, section, key, def, AtomicFile::NoFlush);
    return def;
}

void WriteIniValue(const QString &section, const QString &key, const QString &value,
                   const QString &file)
{
    ProfileWrite(file.isEmpty() ? CatalogueIniPath() : file, section, key, value);
}

} // namespace MUtil
