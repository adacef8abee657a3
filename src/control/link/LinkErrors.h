// Error numbers of the link's own failures and the text they are told in. Network failures keep
// curl's numbers (below 1000); 1008 to 1010, 1012 and 1013 are the transfer's own (CurlTransfer).
#pragma once

#include <QString>

namespace kx::link {

enum LinkError {
    ErrBadParameterName = 5,
    ErrParameterWithoutValue = 9,
    ErrAnswerNotXml = 1001,
    ErrAnswerShape = 1002,
    ErrListUnavailable = 1003,
    ErrRowWithoutField = 1004,
    ErrMissingParameter = 1005,
    ErrIncompleteBody = 1006,
    ErrWrite = 1007,
    ErrAnswerEncoding = 1011,
};

// "number - description", as UltimoErrore holds it.
inline QString errorText(int number, const QString &description)
{
    return QString::number(number) + QStringLiteral(" - ") + description;
}

} // namespace kx::link
