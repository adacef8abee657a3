// The offline program's command line and the names it makes from outside input: any line gives
// a normal start, the setup mode with a rooted folder ending in "/", or quit; a name made safe
// never leaves its folder, never holds half a character and fits a file name with its suffix.
#include "FuzzSupport.h"
#include "offline/CommandLine.h"
#include "util/FileNames.h"

namespace {

bool hasLoneSurrogate(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 13) return 0;
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const quarvel::Invocation inv = quarvel::ParseCommandLine(line);
    if (inv.kind == quarvel::Invocation::Setup) {
        KX_FUZZ_CHECK(inv.folder.startsWith(u'/'));
        KX_FUZZ_CHECK(inv.folder.endsWith(u'/'));
    }
    if (line.isEmpty()) KX_FUZZ_CHECK(inv.kind == quarvel::Invocation::Normal);

    const QString folder = quarvel::AddBackslash(line);
    KX_FUZZ_CHECK(folder.endsWith(u'/'));
    KX_FUZZ_CHECK(folder.startsWith(line));

    // Raw UTF-16 too, so lone surrogates reach the name rule.
    const QString name = kxfuzz::utf16(data, size);
    for (const QString &n : {line, name}) {
        const QString safe = MUtil::SafeProgName(n, QStringLiteral("Fallback"));
        KX_FUZZ_CHECK(!safe.isEmpty());
        KX_FUZZ_CHECK(safe != QStringLiteral(".") && safe != QStringLiteral(".."));
        KX_FUZZ_CHECK(!safe.contains(u'/') && !safe.contains(u'\\'));
        for (qsizetype i = 0; i < safe.size(); ++i) {
            const QChar c = safe[i];
            KX_FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7f);
        }
        // A cut never leaves half of a pair behind.
        KX_FUZZ_CHECK(!hasLoneSurrogate(safe));
        KX_FUZZ_CHECK(safe.toUtf8().size() <= MUtil::MaxProgNameBytes);
        KX_FUZZ_CHECK(safe == QStringLiteral("Fallback") || MUtil::IsPlainFileName(safe));
        KX_FUZZ_CHECK(!safe.startsWith(u' ') && !safe.startsWith(u'.'));
    }
    return 0;
}
