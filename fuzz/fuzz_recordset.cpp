// The record set over any text: loading never fails but by its rule, every row and field reads
// without crossing the list, the moves stop at both ends, and the indexed row lookup gives the
// very results and failures of the plain one; also for lists of megabytes and fields nested a
// million elements deep.
#include "FuzzSupport.h"
#include "control/data/xmlRecordset.h"

#include <optional>

namespace {

struct Lookup
{
    bool failed = false;
    QString markup;
    bool operator==(const Lookup &) const = default;
};

template <typename F> Lookup lookup(F &&f)
{
    Lookup l;
    try {
        l.markup = f();
    } catch (const xmlRecordset::Failure &) {
        l.failed = true;
    }
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Lists of a few MB, as catalogues send them; "{{N*unit}}" builds deep nesting from a seed.
    if (size > 8 << 20) return 0;
    const QStringList p = kxfuzz::parts(data, size, 3);
    const QString list = kxfuzz::amplified(p[0], 16 << 20);
    const QString &name = p[1];
    const QString &value = p[2];

    xmlRecordset rs;
    rs.Carica(list);
    const int rows = rs.nrRighe();
    KX_FUZZ_CHECK(rows >= 0);

    // The same text given as UTF-8 bytes reads alike.
    xmlRecordset utf8;
    utf8.CaricaUtf8(list.toUtf8());
    KX_FUZZ_CHECK(utf8.nrRighe() == rows);

    // Every row and field reads; rows outside the list read as empty.
    for (int r = -1; r <= rows && r < 64; ++r) {
        rs.riga = r;
        const int fields = rs.GetNumeroCampi();
        KX_FUZZ_CHECK(fields >= 0);
        if (r < 0 || r >= rows) KX_FUZZ_CHECK(fields == 0 && rs.GetCampo(name).isEmpty());
        for (int f = -1; f <= fields && f < 16; ++f) {
            const QString fieldName = rs.GetNomeCampo(f);
            if (f < 0 || f >= fields) KX_FUZZ_CHECK(fieldName.isEmpty());
            rs.GetCampo(fieldName);
        }
        rs.GetRiga(r);
    }

    // Successivo walks to the row count and stops; Precedente walks back to 0 and stops.
    rs.riga = 0;
    int steps = 0;
    while (rs.Successivo() && steps <= rows)
        ++steps;
    KX_FUZZ_CHECK(steps == rows && rs.riga == rows && !rs.Successivo());
    steps = 0;
    while (rs.Precedente() && steps <= rows)
        ++steps;
    KX_FUZZ_CHECK(rs.riga == 0 && !rs.Precedente());

    // The indexed lookup agrees with the plain one: for the input's own pair and for the values
    // the first rows really hold (the index answers the first matching row, as the walk does).
    xmlRecordset indexed;
    indexed.Carica(list);
    auto agree = [&](const QString &n, const QString &v) {
        const Lookup plain = lookup([&] { return rs.GetNodo(n, v); });
        const Lookup fast = lookup([&] { return indexed.GetNodoIndexed(n, v); });
        KX_FUZZ_CHECK(plain == fast);
    };
    agree(name, value);
    agree(name.toUpper(), value.toLower());
    for (int r = 0; r < rows && r < 8; ++r) {
        rs.riga = r;
        const QString n = rs.GetNomeCampo(0);
        rs.riga = r;
        const QString v = rs.GetCampo(n);
        agree(n, v);
        agree(n, v.toUpper());
    }
    return 0;
}
