// The envelope of a command answer: the root element RISPOSTA, its attributes by position, and
// the markup of RISPOSTA > RISULTATO > DATI. Read here so that XML stays inside this module.
#pragma once

#include "control/data/XmlText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct AnswerEnvelope
{
    bool parsed = false;         // the body is an XML document
    QString parseError;          // why it is not, when it is not
    qint64 parseOffset = -1;     // where the reader stopped
    bool hasRisposta = false;    // its root element is RISPOSTA
    QStringList attributes;      // RISPOSTA's attribute values, in document order
    bool hasRisultato = false;   // RISPOSTA > RISULTATO exists
    bool hasDati = false;        // RISPOSTA > RISULTATO > DATI exists
    QString datiMarkup;          // the complete markup of DATI
    QString unsupportedEncoding; // the body names an encoding that cannot be decoded

    // The body is decoded by its byte-order mark or its declaration, else read as UTF-8; a body
    // that names nothing and is not UTF-8 is read with `fallback` (windows-1252 when none).
    // A body handed over (moved in) is parsed where it lies, without a copy.
    static AnswerEnvelope read(QByteArray body, const kx::xml::Fallback &fallback = {});
};
