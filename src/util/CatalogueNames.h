// The names a catalogue is built on, which the viewer, the offline program, the catalogue server
// and the demo generator must spell alike: the server's commands, the list and page files, the
// catalogue INI file's sections and keys and the settings store's catalogue register. Each is a
// literal, so data() is also a C string for code that works on std::string.
#pragma once

#include <QLatin1StringView>

namespace MUtil::Names {

// Commands of the server link (element COMANDO of a request).
inline constexpr QLatin1StringView DrawingListCommand{"ELENCOIMMAGINI"};
inline constexpr QLatin1StringView DrawingsCommand{"IMMAGINI"};
inline constexpr QLatin1StringView DrawingDataCommand{"DATIIMMAGINE"};
inline constexpr QLatin1StringView ArticleRowsCommand{"ELENCOARTICOLI"};
inline constexpr QLatin1StringView ArticlesCommand{"ARTICOLI"};
inline constexpr QLatin1StringView AssembliesCommand{"ASSIEMI"};
inline constexpr QLatin1StringView FileInfoCommand{"FILEINFO"};
inline constexpr QLatin1StringView FileListCommand{"ELENCOFILE"};

// The lists, as the server keeps them per language and a download saves them in the data folder.
inline constexpr QLatin1StringView DrawingListFile{"menu.xml"};
inline constexpr QLatin1StringView DrawingsFile{"immagini.xml"};
inline constexpr QLatin1StringView ArticlesFile{"articoli.xml"};
inline constexpr QLatin1StringView AssembliesFile{"assiemi.xml"};
// On the server, the articles and assemblies of one price list: prefix + price list + ".xml".
inline constexpr QLatin1StringView ArticlesFilePrefix{"articoli-"};
inline constexpr QLatin1StringView AssembliesFilePrefix{"assiemi-"};

// The catalogue's pages and the files they show, in the data folder.
inline constexpr QLatin1StringView SearchTemplateFile{"ricerca.htm"};
inline constexpr QLatin1StringView SearchRowTemplateFile{"dettaglio.htm"};
inline constexpr QLatin1StringView PrintTemplateFile{"stampa.htm"};
inline constexpr QLatin1StringView StyleSheetFile{"stile.css"};
inline constexpr QLatin1StringView LogoFile{"logo.bmp"};
inline constexpr QLatin1StringView IconFile{"vorn.ico"};
// The picture shown while a drawing has none.
inline constexpr QLatin1StringView PlaceholderPictureFile{"null.jpg"};

// The page commands: an address that holds "xproc:" (the scheme "xproc") is a command to the
// viewer, never a place to go; "xproc:apri/" + drawing + "/" + part opens a drawing.
inline constexpr QLatin1StringView PageCommandScheme{"xproc"};
inline constexpr QLatin1StringView PageCommandMark{"xproc:"};
inline constexpr QLatin1StringView OpenCommandMark{"xproc:apri/"};

// A link that opens a part where people click it (a mail, a chat):
// "kestrix://open?catalogue=NAME&drawing=CODE&part=CODE", each value percent-encoded (every
// byte but letters, digits and "-._~"); quarvel's desktop entry handles the scheme.
inline constexpr QLatin1StringView LinkScheme{"kestrix"};
inline constexpr QLatin1StringView LinkOpen{"open"};
inline constexpr QLatin1StringView LinkCatalogueKey{"catalogue"};
inline constexpr QLatin1StringView LinkDrawingKey{"drawing"};
inline constexpr QLatin1StringView LinkPartKey{"part"};

// The catalogue INI file. Names match without regard to case; each is spelled as it has always
// been written.
inline constexpr QLatin1StringView GeneralSection{"infogen"};
inline constexpr QLatin1StringView LanguageKey{"lingua"};          // the language last used
inline constexpr QLatin1StringView LanguageNameKey{"Des.Lingua "}; // + n: language n's name
inline constexpr QLatin1StringView SeparatorKey{"sepchar"};        // the zone list's separator
inline constexpr QLatin1StringView HelpKey{"help"};                // + n: language n's document
// + n: the section of language n's texts.
inline constexpr QLatin1StringView LanguageSectionPrefix{"lingua"};

// The settings store's register of catalogues: section "elenco" numbers them, its key "attivo"
// names the active one; each catalogue's section holds its data folder, price list and
// language. A download also writes the last two under the catalogue INI's "infogen".
inline constexpr QLatin1StringView RegisterSection{"elenco"};
inline constexpr QLatin1StringView ActiveKey{"attivo"};
inline constexpr QLatin1StringView DataFolderKey{"Percorso"};
inline constexpr QLatin1StringView RegisteredPriceListKey{"Listino"};
inline constexpr QLatin1StringView RegisteredLanguageKey{"Lingua"};
// What the offline program remembers per catalogue: when it was last opened (ISO 8601, UTC),
// its window's geometry (base64), the drawing shown and its zoom relative to the fitted one.
inline constexpr QLatin1StringView LastUsedKey{"Usato"};
inline constexpr QLatin1StringView WindowGeometryKey{"Finestra"};
inline constexpr QLatin1StringView LastDrawingKey{"Disegno"};
inline constexpr QLatin1StringView LastZoomKey{"Zoom"};

} // namespace MUtil::Names
