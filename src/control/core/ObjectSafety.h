// The answers a browser gets when it asks whether script and page data may drive the control.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace kx::ObjectSafety {

struct Guid
{
    std::array<uint8_t, 16> bytes{}; // in text order of "{xxxxxxxx-xxxx-...}"
    bool operator==(const Guid &) const = default;
    // Parses "{8-4-4-4-12}" (braces optional, hex digits in either case).
    static std::optional<Guid> fromString(QStringView text);
};

using HResult = uint32_t;
inline constexpr HResult S_OK = 0;
inline constexpr HResult E_NOINTERFACE = 0x80004002u;
inline constexpr HResult E_FAIL = 0x80004005u;

inline constexpr uint32_t SafeForUntrustedCaller = 1;
inline constexpr uint32_t SafeForUntrustedData = 2;

extern const Guid IID_IObjectSafety;
extern const Guid IID_IDispatch;
extern const Guid IID_IPersistStorage;
extern const Guid IID_IPersistStream;
extern const Guid IID_IPersistPropertyBag;

// Library-wide, both true from load on.
struct Flags
{
    bool SafeForScripting = true;
    bool SafeForInitializing = true;
};
const Flags &flags();

// Null riid accepted; null out-pointers are not written.
HResult GetInterfaceSafetyOptions(const Guid *riid, uint32_t *pdwSupportedOptions,
                                  uint32_t *pdwEnabledOptions, const Flags &f = flags());
HResult SetInterfaceSafetyOptions(const Guid *riid, uint32_t dwOptionsSetMask,
                                  uint32_t dwEnabledOptions, const Flags &f = flags());

} // namespace kx::ObjectSafety
