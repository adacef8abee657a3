// The envelope of a command answer: the root element RISPOSTA, its attributes by position, and
// the markup of RISPOSTA > RISULTATO > DATI. Read here so that XML stays inside this module.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct AnswerEnvelope
{
    bool parsed = false;       // the body is an XML document
    QString parseError;        // why it is not, when it is not
    qint64 parseOffset = -1;   // where the reader stopped
    bool hasRisposta = false;  // its root element is RISPOSTA
    QStringList attributes;    // RISPOSTA's attribute values, in document order
    bool hasRisultato = false; // RISPOSTA > RISULTATO exists
    bool hasDati = false;      // RISPOSTA > RISULTATO > DATI exists
    QString datiMarkup;        // the complete markup of DATI

    // The encoding is taken from the body itself (BOM or declaration), UTF-8 by default.
    static AnswerEnvelope read(const QByteArray &body);
};
