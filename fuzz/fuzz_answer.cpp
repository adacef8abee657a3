// A server answer of any bytes: the envelope reader and the link's answer step never crash, agree
// with each other, and hand out data only for a well-formed successful answer, as a list the
// record set can read.
#include "FuzzSupport.h"
#include "control/data/AnswerEnvelope.h"
#include "control/data/xmlRecordset.h"
#include "control/link/xHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 18) return 0;
    const QByteArray body = kxfuzz::bytes(data, size);

    const AnswerEnvelope e = AnswerEnvelope::read(body);
    KX_FUZZ_CHECK(!e.hasRisposta || e.parsed);
    KX_FUZZ_CHECK(!e.hasRisultato || e.hasRisposta);
    KX_FUZZ_CHECK(!e.hasDati || e.hasRisultato);
    KX_FUZZ_CHECK(e.hasDati || e.datiMarkup.isEmpty());
    KX_FUZZ_CHECK(e.parsed || !e.parseError.isEmpty());

    QString error = QStringLiteral("untouched");
    const QString dati = xHttp::DatiOfAnswer(body, &error);
    const bool success = e.hasRisposta && !e.attributes.isEmpty() &&
                         e.attributes.at(0) == QStringLiteral("1") && e.hasDati;
    KX_FUZZ_CHECK(dati == (success ? e.datiMarkup : QString()));
    if (!success) {
        // A refusal hands back the server's text (possibly empty), any other failure says why.
        const bool refusal = e.hasRisposta && !e.attributes.isEmpty() &&
                             e.attributes.at(0) != QStringLiteral("1") && e.attributes.size() >= 3;
        KX_FUZZ_CHECK(refusal ? error == e.attributes.at(2) : !error.isEmpty());
        KX_FUZZ_CHECK(error != QStringLiteral("untouched"));
    }
    if (!dati.isEmpty()) {
        KX_FUZZ_CHECK(dati.startsWith(QStringLiteral("<DATI")));
        // The data are what the viewer loads next: the record set takes them as they are.
        xmlRecordset rs;
        KX_FUZZ_CHECK(rs.Carica(dati));
        for (int r = 0; r < rs.nrRighe() && r < 16; ++r) {
            rs.riga = r;
            rs.GetCampo(QStringLiteral("CODICE"));
            rs.GetRiga(r);
        }
    }

    xmlRecordset rs;
    rs.PreparaResXml(QString::fromUtf8(body));
    return 0;
}
