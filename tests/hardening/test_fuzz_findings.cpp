// Inputs the fuzz targets found wrong, kept as plain cases so the ordinary suite guards them.
#include "util/MUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

// A number beyond a double's range reads as infinity when it is too large and as 0 when it is
// too small, whatever the sign of its exponent says on its own.
TEST(FuzzFindings, LeadingNumberOutOfRangeByMagnitude)
{
    const double inf = std::numeric_limits<double>::infinity();
    const QString zeros(400, u'0');
    const struct
    {
        QString text;
        double value;
    } cases[] = {
        {u'1' + zeros + u"e-5"_s, inf}, // found by fuzz_numbers: was read as 0
        {u'1' + zeros + u"e-0"_s, inf},
        {u"92260999"_s + zeros + u"e-00000"_s, inf},
        {u"-1"_s + zeros + u"e-20"_s, -inf},
        {u"1e400"_s, inf},
        {u"1e-400"_s, 0.0},
        {u"0."_s + zeros + u"1e+5"_s, 0.0},
        {u"1e-99999999999999999999999999"_s, 0.0},
        {u"1e99999999999999999999999999"_s, inf},
        {u"0."_s + zeros + u"1e+700"_s, 1e299}, // in range after all
        {u'1' + zeros + u"e-100"_s, 1e300},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MUtil::LeadingNumber(c.text), c.value) << qPrintable(c.text.right(40));
        if (std::isinf(c.value)) {
            EXPECT_EQ(MUtil::WholeNumber(c.text), 0) << "infinity is no whole number";
        }
    }
}
