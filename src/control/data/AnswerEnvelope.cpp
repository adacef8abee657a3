#include "control/data/AnswerEnvelope.h"

#include "control/data/DataLog.h"

#include <pugixml.hpp>

#include <new>
#include <string>

namespace {

struct StringWriter : pugi::xml_writer
{
    std::string out;
    void write(const void *data, size_t size) override
    {
        out.append(static_cast<const char *>(data), size);
    }
};

} // namespace

AnswerEnvelope AnswerEnvelope::read(QByteArray body, const kx::xml::Fallback &fallback)
{
    AnswerEnvelope e;
    try {
        // The parser knows only the UTF forms and Latin-1 and takes any other declared encoding
        // for UTF-8: the text is decoded here first and always handed over as UTF-8.
        QByteArray unsupported;
        QByteArray utf8 = kx::xml::ToUtf8(body, fallback, &unsupported);
        // A body already in UTF-8 is shared, not copied: let go of it, so that the parser works
        // in the one copy left (a body the caller still holds is copied once, as before).
        body = QByteArray();
        if (!unsupported.isEmpty()) {
            e.unsupportedEncoding = QString::fromLatin1(unsupported);
            e.parseError = QStringLiteral("encoding not supported: ") + e.unsupportedEncoding;
            return e;
        }
        pugi::xml_document doc;
        // The document's strings point into `utf8`, which lives until the end of this block.
        const pugi::xml_parse_result r = doc.load_buffer_inplace(
            utf8.data(), size_t(utf8.size()), pugi::parse_default | pugi::parse_declaration,
            pugi::encoding_utf8);
        if (!r) {
            e.parseError = QString::fromUtf8(r.description());
            e.parseOffset = qint64(r.offset);
            return e;
        }
        pugi::xml_node root = doc.document_element();
        if (!root) {
            e.parseError = QStringLiteral("no root element");
            return e;
        }
        e.parsed = true;
        if (std::string_view(root.name()) != "RISPOSTA") return e;
        e.hasRisposta = true;
        for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute())
            e.attributes << QString::fromUtf8(a.value());
        pugi::xml_node risultato = root.child("RISULTATO");
        if (!risultato) return e;
        e.hasRisultato = true;
        pugi::xml_node dati = risultato.child("DATI");
        if (!dati) return e;
        e.hasDati = true;
        StringWriter w;
        dati.print(w, "", pugi::format_raw, pugi::encoding_utf8);
        // The tree and the answer go before the text is made: of the three (the tree is several
        // times the answer's size), at most the markup and its text are held at once.
        doc.reset();
        utf8 = QByteArray();
        e.datiMarkup = QString::fromUtf8(w.out.data(), qsizetype(w.out.size()));
    } catch (const std::bad_alloc &) {
        qCWarning(kxDataLog, "an answer could not be read: out of memory");
        e = AnswerEnvelope{};
        e.parseError = QStringLiteral("out of memory");
    }
    return e;
}
