// The command page /gestione.aspx: a RICHIESTA document in, a RISPOSTA document out.
#pragma once

#include "HttpMessage.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kxs {

class Catalogue;

struct CommandRequest
{
    bool valid = false;                                      // the body was a RICHIESTA document
    std::string comando;                                     // upper case, blanks trimmed
    std::vector<std::pair<std::string, std::string>> params; // names upper case, in order

    const std::string *param(std::string_view name) const;
};

CommandRequest parseCommandRequest(std::string_view body);

// Refusal codes (second attribute of RISPOSTA).
enum RefusalCode {
    BadRequest = 1,
    UnknownCommand = 2,
    MissingParameter = 3,
    BadParameter = 4,
    UnknownPriceList = 5,
    FileNotFound = 6,
    RefusedByRule = 7,
    ListUnavailable = 8,
};

std::string successAnswer(std::string_view datiMarkup);
std::string refusalAnswer(int code, std::string_view error);

// The answer document for a request.
std::string answerCommand(Catalogue &cat, const CommandRequest &req);
// The same as an HTTP answer; a whole list is sent from the loaded list, not from a copy.
HttpResponse commandResponse(Catalogue &cat, const CommandRequest &req);

} // namespace kxs
