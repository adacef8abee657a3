// Object-safety answers and the saved-property bag.
#include "QtPrint.h"
#include "control/core/ObjectSafety.h"
#include "control/core/PropertyBag.h"

#include <gtest/gtest.h>

#include <QColor>

using namespace kx;
using namespace kx::ObjectSafety;

// Braces are optional and hex digits are read regardless of case. The bytes follow the text's
// order: bytes[2] is the third pair of the first group, and bytes[8] is the first pair of the
// fourth group.
TEST(ObjectSafety, GuidText)
{
    const auto g = Guid::fromString(u"{00020400-0000-0000-c000-000000000046}");
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, IID_IDispatch);
    EXPECT_EQ(g->bytes[2], 0x04);
    EXPECT_EQ(g->bytes[8], 0xC0);
    EXPECT_EQ(Guid::fromString(u"37D84F60-42CB-11CE-8135-00AA004BB851"), IID_IPersistPropertyBag);
    // Rejected inputs: empty text, a last group one digit short, a wrong separator, and a non-hex
    // digit.
    for (const char16_t *bad :
         {u"", u"{00020400-0000-0000-C000-00000000004}", u"{00020400+0000-0000-C000-000000000046}",
          u"{0002040G-0000-0000-C000-000000000046}"})
        EXPECT_FALSE(Guid::fromString(bad)) << QString::fromUtf16(bad).toStdString();
    EXPECT_FALSE(IID_IPersistStream == IID_IPersistStorage);
}

TEST(ObjectSafety, GetOptions)
{
    const Guid other = *Guid::fromString(u"{11111111-2222-3333-4444-555555555555}");
    const Flags on{true, true}, off{false, false};
    struct Case
    {
        const Guid *riid;
        const Flags *flags;
        uint32_t enabled;
    };
    // enabled starts at this sentinel value, so the cases where the call leaves it unchanged can
    // be told apart. That happens for unknown interfaces, for IObjectSafety itself and for a null
    // riid, and all of them still return S_OK.
    const uint32_t untouched = 0xDEADBEEF;
    // IDispatch reports option 1 and the persistence interfaces report option 2, but only when the
    // flags are on; supported is expected to be 3 in every case.
    const Case cases[] = {
        {&IID_IDispatch, &on, 1},
        {&IID_IDispatch, &off, 0},
        {&IID_IPersistPropertyBag, &on, 2},
        {&IID_IPersistStream, &on, 2},
        {&IID_IPersistStorage, &off, 0},
        {&other, &on, untouched},
        {&IID_IObjectSafety, &on, untouched},
        {nullptr, &on, untouched},
    };
    for (const Case &c : cases) {
        uint32_t supported = 0, enabled = untouched;
        EXPECT_EQ(GetInterfaceSafetyOptions(c.riid, &supported, &enabled, *c.flags), S_OK);
        EXPECT_EQ(supported, 3u);
        EXPECT_EQ(enabled, c.enabled);
    }
    // Null output pointers are accepted. The call without a flags argument must leave both global
    // flags true.
    EXPECT_EQ(GetInterfaceSafetyOptions(&IID_IDispatch, nullptr, nullptr), S_OK);
    EXPECT_TRUE(flags().SafeForScripting);
    EXPECT_TRUE(flags().SafeForInitializing);
}

TEST(ObjectSafety, SetOptions)
{
    const Guid other = *Guid::fromString(u"{11111111-2222-3333-4444-555555555555}");
    const Flags on{true, true}, off{false, false};
    struct Case
    {
        const Guid *riid;
        uint32_t mask, enabled;
        const Flags *flags;
        HResult result;
    };
    // The request is mask & enabled. IDispatch accepts only a request of 1, and only with the
    // flags on, so requests of 3, 0 and 2 fail. The persistence interfaces accept only 2. An
    // unknown interface gives E_NOINTERFACE even with an empty mask, and a null riid gives S_OK
    // whatever is asked.
    const Case cases[] = {
        {&IID_IDispatch, 1, 1, &on, S_OK},
        {&IID_IDispatch, 3, 1, &on, S_OK}, // requested = mask & enabled = 1
        {&IID_IDispatch, 3, 3, &on, E_FAIL},
        {&IID_IDispatch, 0, 1, &on, E_FAIL},
        {&IID_IDispatch, 2, 2, &on, E_FAIL},
        {&IID_IDispatch, 1, 1, &off, E_FAIL},
        {&IID_IPersistStream, 2, 2, &on, S_OK},
        {&IID_IPersistStorage, 2, 2, &on, S_OK},
        {&IID_IPersistPropertyBag, 2, 2, &off, E_FAIL},
        {&IID_IPersistPropertyBag, 1, 1, &on, E_FAIL},
        {&other, 1, 1, &on, E_NOINTERFACE},
        {&other, 0, 0, &on, E_NOINTERFACE},
        {nullptr, 3, 3, &off, S_OK},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SetInterfaceSafetyOptions(c.riid, c.mask, c.enabled, *c.flags), c.result)
            << c.mask << "/" << c.enabled;
}

TEST(PropertyBag, DefaultsAreNotStored)
{
    // A value equal to its default is not stored. Offline false and BackColor at its default are
    // dropped, while ForeColor 255 is kept.
    PropertyBag bag;
    bag.write(PropKeys::Listino, QStringLiteral("2"), PropDefaults::Listino);
    bag.write(PropKeys::Offline, false, PropDefaults::Offline);
    bag.write(PropKeys::BackColor, PropDefaults::BackColor, PropDefaults::BackColor);
    bag.write(PropKeys::ForeColor, 255, PropDefaults::ForeColor);
    EXPECT_EQ(bag.values().keys(), QStringList({"ForeColor", "Listino"}));
    EXPECT_EQ(bag.read(PropKeys::Listino, QString()).toString(), QStringLiteral("2"));
    // Offline was not stored, so the read returns the default passed here, true.
    EXPECT_EQ(bag.read(PropKeys::Offline, true).toBool(), true) << "absent: the given default";

    // Writing the default again drops the stored value.
    bag.write(PropKeys::Listino, QString(), PropDefaults::Listino);
    EXPECT_FALSE(bag.contains(PropKeys::Listino));

    // The saved background default is the colour 255, 248, 240 in blue-green-red order.
    const int bgr = PropDefaults::BackColor;
    EXPECT_EQ(QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff), QColor(255, 248, 240));
}
