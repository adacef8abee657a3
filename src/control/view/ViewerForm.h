// The viewer's form: its constituent controls with their form names, design places, fonts,
// colours, captions and tags. It builds and holds them; the viewer wires them up.
//
// Control arrays are separate widgets named "<array>_<index>": "cmdZoom_0".."cmdZoom_2",
// "cmdSposta_0".."cmdSposta_3", "cmdCerca_0", "cmdCerca_1", "testo0_0".."testo2_4",
// "Label1_0".."Label1_2". Every translatable control carries its key in the dynamic property
// "tag"; picture buttons carry "graphical" = true.
#pragma once

#include "control/ui/PartRowBox.h"

#include <QColor>
#include <QList>
#include <QPalette>
#include <QRect>

#include <array>
#include <utility>
#include <vector>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kx::view {

class DrawingSurface;

class ViewerForm
{
public:
    // The design background of the control, its frames and the view.
    static inline const QColor DesignBack{240, 248, 255};

    // Creates every control as a child of `owner` (or of its frame) at its design place, and
    // gives `owner` the design background and font.
    explicit ViewerForm(QWidget *owner);

    // The constituent controls in form order: what translation and the character set walk over.
    QList<QWidget *> constituentControls() const;

    // A whole number of pixels for `twips`; a rectangle given in twips.
    static int Px(double twips);
    static QRect Twips(double left, double top, double width, double height);
    // Text colour of `role`, a little lighter when the control is disabled.
    static void SetTextColour(QWidget *w, QPalette::ColorRole role, const QColor &c);
    // A filled background.
    static void SetBack(QWidget *w, const QColor &c);

    QGroupBox *Frame1 = nullptr;
    QComboBox *cmbLingua = nullptr;
    QGroupBox *Frame3D1 = nullptr;
    QTreeWidget *tvImmagini = nullptr;
    // Above the tree, on room taken from its top: narrows the tree as the user types.
    QLineEdit *txtFiltro = nullptr;
    QFrame *xPan = nullptr;
    DrawingSurface *Picture1 = nullptr;
    QLineEdit *txtWait = nullptr;
    QGroupBox *frameDownload = nullptr;
    QProgressBar *pbDownload = nullptr;
    QLabel *lblDownload = nullptr;     // files, bytes and what is being fetched
    QToolButton *cmdAnnulla = nullptr; // stops download all or the setup folder
    QFrame *Panel3D1 = nullptr;
    QGroupBox *fANA = nullptr;
    std::array<QLabel *, 3> Label1{};
    std::array<kx::ui::PartRowBox *, 5> testo0{}, testo1{}, testo2{};
    std::array<QToolButton *, 3> cmdZoom{};
    std::array<QToolButton *, 4> cmdSposta{};
    QToolButton *cmdStampa = nullptr;
    std::array<QToolButton *, 2> cmdCerca{};
    QLabel *lbldoc = nullptr;
    QLabel *Label2 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QToolButton *cmdDownload = nullptr;
    QToolButton *cmdSetup = nullptr;

    // Places the tree on `designPlace` (pixels, in its frame), the filter box on its top part.
    void placeTree(const QRect &designPlace);
    // Shows the drawings whose code, or whose category's description, holds `text` (in any
    // letter case), and their categories opened; "" shows every one again, each category opened
    // or closed as it was before the filter.
    void filterTree(const QString &text);
    // Forgets the filter (its text too) for a tree that was filled again.
    void resetTreeFilter();

private:
    struct TreeCategory
    {
        QTreeWidgetItem *node = nullptr;
        QString text;
        bool expandedBefore = false; // as the user left it before the filter
        std::vector<std::pair<QTreeWidgetItem *, QString>> drawings;
    };
    std::vector<TreeCategory> mTreeIndex; // built at the first keystroke after a fill
    bool mFiltering = false;

    void buildLists(QWidget *owner);
    void buildView(QWidget *owner);
    void buildProgress(QWidget *owner);
    void buildDetails();
    void buildViewButtons();
    void buildLinks(const QColor &linkColour);
    void buildDownloadFrame();
};

} // namespace kx::view
