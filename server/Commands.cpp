#include "Commands.h"

#include "Catalogue.h"
#include "ParseBudget.h"
#include "Text.h"
#include "util/CatalogueNames.h"

#include <pugixml.hpp>

#include <unordered_set>

namespace kxs {

namespace {

// Memory one request document may take while it is read.
constexpr size_t kParseBudget = 8 << 20;

constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// The language number of a request: LINGUA holds decimal digits.
bool readLingua(const CommandRequest &req, int &lingua, std::string &answer)
{
    const std::string *l = req.param("LINGUA");
    if (!l) {
        answer = refusalAnswer(MissingParameter, "missing parameter LINGUA");
        return false;
    }
    const std::string t = trim(*l);
    if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789") != std::string::npos) {
        answer = refusalAnswer(BadParameter, "LINGUA is not a language number: " + t);
        return false;
    }
    lingua = std::stoi(t);
    return true;
}

const std::string *required(const CommandRequest &req, const char *name, std::string &answer)
{
    const std::string *v = req.param(name);
    if (!v) answer = refusalAnswer(MissingParameter, std::string("missing parameter ") + name);
    return v;
}

// The price list named by LISTINO, with the list file of that price list.
bool readListino(Catalogue &cat, const CommandRequest &req, int lingua, const char *prefix,
                 std::string &file, std::string &answer)
{
    const std::string *v = required(req, "LISTINO", answer);
    if (!v) return false;
    const std::string p = trim(*v);
    // The value names a file: only plain identifiers are accepted.
    if (!isSafeToken(p)) {
        answer = refusalAnswer(UnknownPriceList, "unknown price list: " + p);
        return false;
    }
    file = std::string(prefix) + p + ".xml";
    if (!cat.hasList(lingua, file)) {
        answer = refusalAnswer(UnknownPriceList, "unknown price list: " + p);
        return false;
    }
    return true;
}

constexpr std::string_view kSuccessOpen =
    "<RISPOSTA esito=\"1\" codice=\"0\" errore=\"\"><RISULTATO>";
constexpr std::string_view kSuccessClose = "</RISULTATO></RISPOSTA>";

// A whole list is answered from the loaded list itself: `whole` is set and the text is empty.
std::string wholeList(Catalogue &cat, int lingua, const std::string &file,
                      std::shared_ptr<const XmlList> &whole)
{
    whole = cat.list(lingua, file);
    if (!whole) return refusalAnswer(ListUnavailable, "list not available: " + file);
    return {};
}

// The answer document, or an empty text and the list whose whole markup is the answer's DATI.
std::string answerText(Catalogue &cat, const CommandRequest &req,
                       std::shared_ptr<const XmlList> &whole);

} // namespace

const std::string *CommandRequest::param(std::string_view name) const
{
    for (const auto &[n, v] : params) {
        if (n == name) return &v;
    }
    return nullptr;
}

CommandRequest parseCommandRequest(std::string_view body)
{
    CommandRequest req;
    // A request is a few small elements; a body of many tiny ones must not take the server's
    // memory with it (a pugixml node is some 60 bytes, a "<a/>" four).
    const ParseBudget budget(kParseBudget);
    pugi::xml_document doc;
    if (!doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_auto))
        return req;
    const pugi::xml_node root = doc.document_element();
    if (MUtil::UpperUtf8(root.name()) != "RICHIESTA") return req;
    req.valid = true;
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        const std::string name = MUtil::UpperUtf8(n.name());
        if (name == "COMANDO" && req.comando.empty()) {
            req.comando = MUtil::UpperUtf8(trim(n.text().get()));
        } else if (name == "PARAMETRI") {
            for (pugi::xml_node p = n.first_child(); p; p = p.next_sibling()) {
                if (p.type() == pugi::node_element)
                    req.params.emplace_back(MUtil::UpperUtf8(p.name()), p.text().get());
            }
        }
    }
    return req;
}

std::string successAnswer(std::string_view datiMarkup)
{
    std::string out;
    out.reserve(datiMarkup.size() + 128);
    out += kHead;
    out += kSuccessOpen;
    out += datiMarkup;
    out += kSuccessClose;
    return out;
}

std::string refusalAnswer(int code, std::string_view error)
{
    std::string out(kHead);
    out += "<RISPOSTA esito=\"0\" codice=\"" + std::to_string(code) + "\" errore=\"" +
           MUtil::EscapeMarkup(error) + "\"><RISULTATO><DATI></DATI></RISULTATO></RISPOSTA>";
    return out;
}

std::string answerCommand(Catalogue &cat, const CommandRequest &req)
{
    std::shared_ptr<const XmlList> whole;
    std::string text = answerText(cat, req, whole);
    return whole ? successAnswer(whole->markup()) : text;
}

HttpResponse commandResponse(Catalogue &cat, const CommandRequest &req)
{
    std::shared_ptr<const XmlList> whole;
    HttpResponse r(200, answerText(cat, req, whole), "text/xml; charset=utf-8");
    if (whole) {
        // Every client asking for a list shares the loaded one, however slowly it reads.
        r.body = std::string(kHead) + std::string(kSuccessOpen);
        r.shared = whole->markup();
        r.tail = std::string(kSuccessClose);
        r.owner = std::move(whole);
    }
    return r;
}

namespace {

// A file name of dati/ as a request gives it, "./dati/" and the like in front or not.
std::string datiName(const std::string &asked)
{
    std::string name = trim(asked);
    const std::string up = MUtil::UpperUtf8(name);
    for (const char *prefix : {"./DATI/", "/DATI/", "DATI/"}) {
        const std::string_view p(prefix);
        if (up.compare(0, p.size(), p) == 0) return name.substr(p.size());
    }
    return name;
}

// ELENCOFILE: for each file named in FILE ("A;B;..."; absent: every file of dati/), its time
// stamp as FILEINFO gives it ("" when the server has no such file) and whether an archive of it
// lies beside it, so a client decides what to fetch, and how, in one request.
std::string fileListAnswer(Catalogue &cat, const CommandRequest &req)
{
    std::vector<std::string> names;
    if (const std::string *list = req.param("FILE")) {
        size_t start = 0;
        while (start <= list->size()) {
            size_t end = list->find(';', start);
            if (end == std::string::npos) end = list->size();
            std::string name = datiName(list->substr(start, end - start));
            if (!name.empty()) names.push_back(std::move(name));
            start = end + 1;
        }
    } else {
        names = cat.datiFiles();
    }
    std::string dati = "<DATI>";
    for (const std::string &name : names) {
        const auto path = cat.datiPath(name);
        const std::string stamp = path ? fileStamp(*path) : std::string();
        const bool archive = cat.datiPath(name + ".7z").has_value();
        dati += "<FILE><NOME>" + MUtil::EscapeMarkup(name) + "</NOME><DATA>" + stamp +
                "</DATA><ARCHIVIO>" + (archive ? "1" : "0") + "</ARCHIVIO></FILE>";
    }
    dati += "</DATI>";
    return successAnswer(dati);
}

// DATIIMMAGINE: the drawing list's row of the drawing CODICE, or none.
std::string drawingData(Catalogue &cat, const CommandRequest &req, int lingua)
{
    std::string answer;
    const std::string *code = required(req, "CODICE", answer);
    if (!code) return answer;
    const std::string file = MUtil::Names::DrawingsFile.data();
    const auto list = cat.list(lingua, file);
    if (!list) return refusalAnswer(ListUnavailable, "list not available: " + file);
    std::string dati = "<DATI>";
    if (const auto row = list->find(*code)) list->appendRowMarkup(*row, dati);
    dati += "</DATI>";
    return successAnswer(dati);
}

// ELENCOARTICOLI: one row per code of ARTICOLI (";" between them) found in `file`, in the order
// asked, each row once.
std::string articleRows(Catalogue &cat, const CommandRequest &req, int lingua,
                        const std::string &file)
{
    std::string answer;
    const std::string *codes = required(req, "ARTICOLI", answer);
    if (!codes) return answer;
    const auto list = cat.list(lingua, file);
    if (!list) return refusalAnswer(ListUnavailable, "list not available: " + file);
    std::string dati = "<DATI>";
    std::unordered_set<size_t> seen;
    size_t start = 0;
    const std::string &s = *codes;
    while (start <= s.size()) {
        size_t end = s.find(';', start);
        if (end == std::string::npos) end = s.size();
        if (end > start) {
            const auto row = list->find(s.substr(start, end - start));
            if (row && seen.insert(*row).second) list->appendRowMarkup(*row, dati);
        }
        start = end + 1;
    }
    dati += "</DATI>";
    return successAnswer(dati);
}

// FILEINFO: the time stamp of FILE, which is "./dati/" + a file name.
std::string fileInfo(Catalogue &cat, const CommandRequest &req)
{
    std::string answer;
    const std::string *fileParam = required(req, "FILE", answer);
    if (!fileParam) return answer;
    const auto path = cat.datiPath(datiName(*fileParam));
    if (!path) return refusalAnswer(FileNotFound, "file not found: " + *fileParam);
    const std::string stamp = fileStamp(*path);
    if (stamp.empty()) return refusalAnswer(FileNotFound, "file not readable: " + *fileParam);
    return successAnswer("<DATI>" + stamp + "</DATI>");
}

std::string answerText(Catalogue &cat, const CommandRequest &req,
                       std::shared_ptr<const XmlList> &whole)
{
    if (!req.valid) return refusalAnswer(BadRequest, "the request is not a RICHIESTA document");
    if (req.comando.empty()) return refusalAnswer(MissingParameter, "missing COMANDO");

    using namespace MUtil::Names;
    const std::string &c = req.comando;
    const auto is = [&c](QLatin1StringView command) { return c == command.data(); };
    const bool priced = is(ArticleRowsCommand) || is(ArticlesCommand) || is(AssembliesCommand);
    if (!priced && !is(DrawingListCommand) && !is(DrawingsCommand) && !is(DrawingDataCommand) &&
        !is(FileInfoCommand) && !is(FileListCommand))
        return refusalAnswer(UnknownCommand, "unknown command: " + c);

    std::string answer;
    int lingua = 1;
    if (!readLingua(req, lingua, answer)) return answer;

    if (is(DrawingListCommand)) return wholeList(cat, lingua, DrawingListFile.data(), whole);
    if (is(DrawingsCommand)) return wholeList(cat, lingua, DrawingsFile.data(), whole);
    if (is(DrawingDataCommand)) return drawingData(cat, req, lingua);
    if (is(FileListCommand)) return fileListAnswer(cat, req);
    if (!priced) return fileInfo(cat, req);

    std::string file;
    const char *prefix =
        is(AssembliesCommand) ? AssembliesFilePrefix.data() : ArticlesFilePrefix.data();
    if (!readListino(cat, req, lingua, prefix, file, answer)) return answer;
    if (!is(ArticleRowsCommand)) return wholeList(cat, lingua, file, whole);
    return articleRows(cat, req, lingua, file);
}

} // namespace

} // namespace kxs
