// The exploded-drawing viewer: the one public class of libkestrix.so.
//
// Hosts set the public members by name through Qt's meta-object system (Q_PROPERTY /
// Q_INVOKABLE), restore saved properties with readProperties() (which ends by calling init), or
// call init() themselves.
//
// Constituent controls keep their form names as object names. Control arrays are separate widgets
// named "<array>_<index>": "cmdZoom_0".."cmdZoom_2", "cmdSposta_0".."cmdSposta_3",
// "cmdCerca_0", "cmdCerca_1", "testo0_0".."testo2_4", "Label1_0".."Label1_2". Every translatable
// control carries its key in the dynamic property "tag"; picture buttons carry "graphical" = true.
#pragma once

#include "control/kestrix_export.h" // generated at configure time

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class QTreeWidgetItem;
class xHttp;

namespace kx::view {
class DrawingView;
class ViewerForm;
} // namespace kx::view
namespace kx {
class Host;
class HostPage;
class PropertyBag;
struct ControlLayout;
} // namespace kx

class KESTRIX_EXPORT xRicambi : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(int ForeColor READ ForeColor WRITE setForeColor)
    // Stored and saved only: it never enables or disables the widget (QWidget's "enabled").
    Q_PROPERTY(bool Enabled READ storedEnabled WRITE setStoredEnabled)
    // Stored and saved only: applied to no constituent control.
    Q_PROPERTY(QFont Font READ storedFont WRITE setStoredFont)
    Q_PROPERTY(int BackStyle READ BackStyle WRITE setBackStyle)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(QString Listino READ Listino WRITE setListino)
    Q_PROPERTY(bool Offline READ Offline WRITE setOffline)
    Q_PROPERTY(QString TitoloProgramma READ TitoloProgramma)

public:
    explicit xRicambi(QWidget *parent = nullptr);
    ~xRicambi() override;

    // The name under which hosts create the control.
    static constexpr const char *ProgId = "Kestrix.xRicambi";

    // Start-up in the mode given by Offline; every step that fails is skipped.
    Q_INVOKABLE void init();
    // Opens the drawing `drawing` (selected in the drawing list, as a click on its node does)
    // and, when `part` is given, shows every place of that part (MostraParte). False when the
    // list holds no such drawing.
    Q_INVOKABLE bool ApriDisegno(const QString &drawing, const QString &part = QString());
    // Zooms so that every zone of the drawing shown with the code `part` is in view, and flashes
    // their outlines. False when no drawing is shown or none of its zones has that code.
    Q_INVOKABLE bool MostraParte(const QString &part);
    // The "kestrix:" link that opens the drawing shown with `part` outlined in the offline
    // program, online or offline alike ("" when no drawing is shown).
    Q_INVOKABLE QString LinkTo(const QString &part) const;
    // The text of the language shown for the interface text `key` (the catalogue's, else `def`),
    // for host windows that speak the viewer's language. `def` before start-up.
    Q_INVOKABLE QString Traduci(const QString &key, const QString &def) const;
    // Does nothing (kept for hosts that call it).
    Q_INVOKABLE void Refresh() {}

    QColor BackColor() const;
    void setBackColor(const QColor &c);
    int ForeColor() const { return mForeColor; }
    void setForeColor(int v) { store(mForeColor, v, QStringLiteral("ForeColor")); }
    bool storedEnabled() const { return mEnabled; }
    void setStoredEnabled(bool v) { store(mEnabled, v, QStringLiteral("Enabled")); }
    QFont storedFont() const { return mFont; }
    void setStoredFont(const QFont &f) { store(mFont, f, QStringLiteral("Font")); }
    int BackStyle() const { return mBackStyle; }
    void setBackStyle(int v) { store(mBackStyle, v, QStringLiteral("BackStyle")); }
    int BorderStyle() const { return mBorderStyle; }
    void setBorderStyle(int v) { store(mBorderStyle, v, QStringLiteral("BorderStyle")); }
    QString Listino() const { return mListino; }
    void setListino(const QString &v) { store(mListino, v, QStringLiteral("Listino")); }
    bool Offline() const { return mOffline; }
    void setOffline(bool v) { store(mOffline, v, QStringLiteral("Offline")); }
    QString TitoloProgramma() const;
    // A window caption that names the catalogue shown: its title in the language shown, and its
    // name in brackets when that differs ("Ricambi (Demo)"), as catalogues often share a title.
    QString CatalogueCaption() const;

    // Restores the saved properties in their fixed order, then runs init().
    void readProperties(kx::PropertyBag &bag);
    void writeProperties(kx::PropertyBag &bag) const;
    // The same for hosts that link only this library: the saved values by key ("Listino",
    // "Offline", ...; texts such as "false" or "0" are read as their values).
    void readProperties(const QVariantMap &saved);
    QVariantMap savedProperties() const;

    // The host object (offline: "ProgName") and the host page (online). Not owned.
    void setHost(kx::Host *host) { mHost = host; }
    void setHostPage(kx::HostPage *page) { mHostPage = page; }

    // Read-only views of the drawing state, for hosts and tests.
    bool startupDone() const { return mStartupDone; }
    float viewScale() const;
    float fitScale() const;
    // Place and size of the drawing surface in the view, in twips.
    QRectF surfaceTwips() const;
    xHttp *site() const { return xSito; }

signals:
    // Tells the host that a saved property changed, so that it saves the properties again.
    void PropertyChanged(const QString &name);
    // A drawing of the tree was opened (its code), or the view emptied for a category ("").
    void DisegnoMostrato(const QString &drawing);
    // Declared for hosts that bind them; the control never raises them.
    void Click();
    void DblClick();
    void KeyDown(short KeyCode, short Shift);
    void KeyPress(short KeyAscii);
    void KeyUp(short KeyCode, short Shift);
    void MouseDown(short Button, short Shift, float X, float Y);
    void MouseMove(short Button, short Shift, float X, float Y);
    void MouseUp(short Button, short Shift, float X, float Y);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void cmbLingua_Click(int index);
    void tvImmagini_NodeClick(QTreeWidgetItem *node);
    void cmdZoom_Click(int index);
    void cmdSposta_Click(int index);
    void xSito_OnDownload(const QString &NomeFile);
    void xSito_OnWait(const QString &what, bool stampCheck);

    // Search and print (xRicambiPages.cpp).
    void cmdCerca_Click(int index);
    void cmdStampa_Click();
    // Download all, setup builder and documentation (xRicambiDownload.cpp).
    void cmdDownload_Click();
    void cmdSetup_Click();
    void lbldoc_Click();
    void showDownloadFrame(bool busy);
    void openDocumentation();
    void showWaitWhole(const QString &text);
    // While download all or the setup folder runs: keeps `name` as what is being fetched, for
    // the progress frame, and returns true; false when neither runs.
    bool noteFetching(const QString &name);

private:
    // Stores a property's new value and tells the host which one changed.
    template <typename T> void store(T &field, const T &value, const QString &name)
    {
        field = value;
        emit PropertyChanged(name);
    }

    void connectControls();
    void wireKeys();
    void nameUncaptionedControls();
    bool filterEvent(QObject *watched, QEvent *event);
    void placeRegions();
    QList<QWidget *> constituentControls() const;
    void initOffline();
    void initOnline();
    void initCommon();
    bool TranslateAll();
    void enableSetupButton();

    // Drawing list.
    bool LoadDrawingList();

    // Drawing loading; the drawing view shows it.
    void LoadDrawing(const QString &key);
    void ClearDrawing();

    // Part rows (xRicambiPartRows.cpp).
    void wirePartRows();
    void partRowMenu(int row, const QPoint &at);
    // After a language change: the rows' descriptions in the new language.
    void refreshPartRows();

public:
    // The wait text over the drawing view: shown with a text, hidden with "".
    void ShowWait(const QString &text);

private:
    // Pointer over the documentation link and over the rest of the lower panel
    // (xRicambiDownload.cpp).
    void lbldoc_MouseMove();
    void Panel3D1_MouseMove();

    // ---- the server link, host and properties
    xHttp *xSito = nullptr;
    kx::Host *mHost = nullptr;
    kx::HostPage *mHostPage = nullptr;
    int mForeColor = 0;
    bool mEnabled = false;
    QFont mFont;
    int mBackStyle = 0;
    int mBorderStyle = 0;
    QString mListino;
    QString mWaitShown; // the wait text a slow request put up, taken down when it ends
    bool mOffline = false;
    bool mStartupDone = false;

    std::unique_ptr<kx::ControlLayout> mLayout; // regions in twips, as last placed

    // ---- constituent controls (children of this widget)
    std::unique_ptr<kx::view::ViewerForm> ui;
    // The drawing shown: picture, fit, zoom and pan, hover (over ui's view and rows).
    std::unique_ptr<kx::view::DrawingView> mView;
    // Drawing-list keys to their nodes (keys are unique within the tree).
    QHash<QString, QTreeWidgetItem *> mNodes;
    // The pause after the last key on the tree before the drawing reached opens.
    static constexpr int TreeKeyPauseMs = 300;
    QTimer mTreeKeyTimer;

public:
    // State of the search/print and the offline-command files; each file defines its struct
    // (internal to the library) and creates it on first use.
    struct PagesState;
    struct OfflineState;

private:
    std::shared_ptr<PagesState> mPagesState;
    std::shared_ptr<OfflineState> mOfflineState;
};

// For hosts that load the library at run time: creates the control for "Kestrix.xRicambi",
// nullptr for any other name.
extern "C" KESTRIX_EXPORT QWidget *kestrix_create(const char *progId, QWidget *parent);
