/*
 * Answers a browser's safety queries for the control. fromString turns GUID text into 16 bytes,
 * and the interface identifiers are parsed from literals at static initialisation. The Get and Set
 * functions compare the asked-for interface against those identifiers and read the process-wide
 * Flags from flags().
 */
#include "control/core/ObjectSafety.h"

namespace kx::ObjectSafety {

std::optional<Guid> Guid::fromString(QStringView text)
{
    // Braces are removed only when both are present; a single brace leaves 37 characters, which
    // fails the length test.
    if (text.startsWith(u'{') && text.endsWith(u'}')) text = text.sliced(1, text.size() - 2);
    if (text.size() != 36) return std::nullopt;
    Guid g;
    int nibbles = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // These are the dash positions of the 8-4-4-4-12 layout; every other position must hold a
        // hex digit, giving 32 nibbles.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return std::nullopt;
            continue;
        }
        int v;
        if (c >= u'0' && c <= u'9')
            v = c - u'0';
        else if (c >= u'a' && c <= u'f')
            v = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            v = c - u'A' + 10;
        else
            return std::nullopt;
        // Two nibbles make one byte, with the first shifted into the high half: "0A" gives 0x0A.
        uint8_t &b = g.bytes[size_t(nibbles / 2)];
        b = uint8_t((b << 4) | v);
        ++nibbles;
    }
    return g;
}

namespace {
Guid known(const char16_t *text)
{
    // The result is dereferenced without a check, so every text passed here must be in the form
    // fromString accepts.
    return *Guid::fromString(QStringView(text));
}
} // namespace

const Guid IID_IObjectSafety = known(u"{CB5BDC81-93C1-11CF-8F20-00805F2CD064}");
const Guid IID_IDispatch = known(u"{00020400-0000-0000-C000-000000000046}");
const Guid IID_IPersistStorage = known(u"{0000010A-0000-0000-C000-000000000046}");
const Guid IID_IPersistStream = known(u"{00000109-0000-0000-C000-000000000046}");
const Guid IID_IPersistPropertyBag = known(u"{37D84F60-42CB-11CE-8135-00AA004BB851}");

const Flags &flags()
{
    static const Flags f;
    return f;
}

namespace {
bool isPersistence(const Guid &g)
{
    return g == IID_IPersistStorage || g == IID_IPersistStream || g == IID_IPersistPropertyBag;
}
} // namespace

HResult GetInterfaceSafetyOptions(const Guid *riid, uint32_t *pdwSupportedOptions,
                                  uint32_t *pdwEnabledOptions, const Flags &f)
{
    if (pdwSupportedOptions) *pdwSupportedOptions = SafeForUntrustedCaller | SafeForUntrustedData;
    // Supported options are written whatever riid is. Enabled options are written only for
    // IDispatch and the three persistence interfaces; any other interface leaves them unwritten
    // and still returns S_OK.
    if (!riid || !pdwEnabledOptions) return S_OK;
    if (*riid == IID_IDispatch)
        *pdwEnabledOptions = f.SafeForScripting ? SafeForUntrustedCaller : 0;
    else if (isPersistence(*riid))
        *pdwEnabledOptions = f.SafeForInitializing ? SafeForUntrustedData : 0;
    return S_OK;
}

HResult SetInterfaceSafetyOptions(const Guid *riid, uint32_t dwOptionsSetMask,
                                  uint32_t dwEnabledOptions, const Flags &f)
{
    if (!riid) return S_OK;
    // Only masked bits count, and the result must be exactly the single expected bit. For
    // IDispatch, mask 1 with enabled 3 gives 1 and succeeds; mask 3 with enabled 3 gives 3 and
    // fails.
    const uint32_t requested = dwOptionsSetMask & dwEnabledOptions;
    if (*riid == IID_IDispatch)
        return requested == SafeForUntrustedCaller && f.SafeForScripting ? S_OK : E_FAIL;
    if (isPersistence(*riid))
        return requested == SafeForUntrustedData && f.SafeForInitializing ? S_OK : E_FAIL;
    return E_NOINTERFACE;
}

} // namespace kx::ObjectSafety
