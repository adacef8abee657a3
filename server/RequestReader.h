// Reads the requests of one connection from its bytes as they arrive: Beast's request parser
// under our limits, with the refusals RFC 9112 asks for where a server in front could read the
// same bytes otherwise. It knows nothing of sockets, so the event loop and the fuzz target feed
// it the same way.
#pragma once

#include "HttpMessage.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kxs {

class RequestReader
{
public:
    enum class Step {
        More,    // every byte given is taken; more are needed
        Header,  // the header is in and acceptable: request() holds it, its body follows
        Done,    // the whole request is in: take() it
        Refused, // answer status() and close the connection
    };

    RequestReader(size_t maxHead, size_t maxBody) : mMaxHead(maxHead), mMaxBody(maxBody) {}

    // Starts on the next request of `in`, after the blank lines some clients send after a body;
    // false when `in` holds nothing else.
    bool start(std::string &in);
    bool reading() const { return mParser.has_value(); }
    bool headerTaken() const { return mHeaderTaken; }
    // Takes from the front of `in` what the request needs. Header comes once per request;
    // the next call goes on with the body.
    Step feed(std::string &in);

    HttpRequest &request() { return mRequest; }
    HttpRequest take();
    int status() const { return mStatus; }
    // For a request with Connection: the answer may keep the connection (HTTP/1.0 asks for it).
    bool keepAlive() const;
    // The length the header announced, 0 without one.
    std::uint64_t contentLength() const;
    // How many more bytes `in` may hold: the rest of the request and the headers of the next,
    // never more.
    size_t room(const std::string &in) const;

private:
    Step refuse(int status);

    size_t mMaxHead;
    size_t mMaxBody;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> mParser;
    HttpRequest mRequest;
    bool mLineDone = false;     // the request line has been taken
    bool mAfterLineEnd = false; // the bytes taken so far end a line
    bool mHeaderTaken = false;
    size_t mHeadBytes = 0; // bytes of the head the parser has taken
    int mStatus = 0;
};

// True when a comma-separated header value holds `token` (no regard to case).
bool hasToken(const std::string *value, std::string_view token);

} // namespace kxs
