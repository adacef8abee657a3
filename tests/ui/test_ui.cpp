// The real dialogs, answered by a timer as a user would, ApplyCharset on real widgets, and the
// part rows' boxes with values longer than they are.
#include "control/ui/PartRowBox.h"
#include "control/ui/UiServices.h"
#include "control/ui/WidgetCharset.h"
#include "util/MUtil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace MUtil;
using namespace kx::ui;
using namespace Qt::StringLiterals;

namespace {

// One application for the whole test program, made on the first call; later calls return it. The
// statics keep argc and argv alive as long as the QApplication, which keeps references to them.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "test_ui";
    static char *argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

// Runs `act` on the first modal dialog that opens.
void whenModal(std::function<void(QWidget *)> act)
{
    // whenModal returns before the dialog opens; the blocking call that follows runs the dialog's
    // own event loop, and that loop drives this 20 ms poll until a modal widget appears.
    auto *timer = new QTimer;
    timer->setInterval(20);
    // The timer stops and is queued for deletion before act runs, so act runs once even if it
    // spins the event loop itself.
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// What the message box displayed, filled by the timer callback while MsgBox blocks and compared
// once it returns.
struct Seen
{
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Shows MsgBox(style), records what the box showed and presses the button with `press` in its
// text (or Escape when `press` is empty).
int answer(int style, const QString &press, Seen &seen, const QString &title = "Catalogo")
{
    // seen is captured by reference; MsgBox below blocks until the box closes, so the callback
    // runs while the caller's Seen still exists. ASSERT_NE inside the lambda only leaves the
    // lambda.
    whenModal([&seen, press](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_NE(box, nullptr);
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        // Mnemonic ampersands are removed so a button shown as "&Yes" matches "Yes".
        for (QAbstractButton *b : box->buttons())
            seen.buttons << b->text().remove(u'&');
        // reject is what Escape does; the cases table gives the answer each style returns for it.
        if (press.isEmpty()) {
            box->reject();
            return;
        }
        for (QAbstractButton *b : box->buttons())
            if (b->text().remove(u'&') == press) {
                b->click();
                return;
            }
        // An unknown button name fails the test but still closes the box, so MsgBox returns
        // instead of waiting forever.
        ADD_FAILURE() << "no button " << press.toStdString();
        box->reject();
    });
    return MsgBox("Download completato", style, title);
}

} // namespace

TEST(UiServices, MessageBoxButtonsIconsAndAnswers)
{
    app();
    // Each row: the MsgBox style (a button set, plus an icon flag where one is added), the button
    // to press ("" for Escape), the expected answer, icon and number of buttons. Escape answers OK
    // on an OK-only box, No on Yes/No and Cancel on the sets that have Cancel.
    struct Case
    {
        int style;
        const char *press;
        int answer;
        QMessageBox::Icon icon;
        int buttons;
    } cases[] = {
        {Mb::OKOnly, "OK", Mb::AnswerOK, QMessageBox::NoIcon, 1},
        {Mb::OKOnly + Mb::Information, "", Mb::AnswerOK, QMessageBox::Information, 1},
        {Mb::YesNo + Mb::Question, "Yes", Mb::AnswerYes, QMessageBox::Question, 2},
        {Mb::YesNo + Mb::Question, "No", Mb::AnswerNo, QMessageBox::Question, 2},
        {Mb::YesNo + Mb::Exclamation, "", Mb::AnswerNo, QMessageBox::Warning, 2},
        {1 + Mb::Critical, "Cancel", Mb::AnswerCancel, QMessageBox::Critical, 2},
        {1, "", Mb::AnswerCancel, QMessageBox::NoIcon, 2},
        {3, "Cancel", Mb::AnswerCancel, QMessageBox::NoIcon, 3},
        {5, "Retry", 4, QMessageBox::NoIcon, 2},
    };
    for (const auto &c : cases) {
        // A fresh Seen per case, so buttons from the previous box are not counted again.
        Seen seen;
        EXPECT_EQ(answer(c.style, c.press, seen), c.answer) << c.style << " " << c.press;
        EXPECT_EQ(seen.icon, c.icon) << c.style;
        EXPECT_EQ(seen.buttons.size(), c.buttons) << c.style;
        EXPECT_EQ(seen.text, "Download completato");
        EXPECT_EQ(seen.title, "Catalogo");
    }
}

TEST(UiServices, InstalledServicesAnswerInstead)
{
    // Both services are overridden with fixed answers, so MsgBox and BrowseForFolder must reach
    // the installed object; the counter shows the message call reached it exactly once.
    struct Fixed : UiServices
    {
        int calls = 0;
        int messageBox(QWidget *, const QString &, int, const QString &) override
        {
            ++calls;
            return Mb::AnswerYes;
        }
        QString browseForFolder(const QString &, QWidget *, const QString &) override
        {
            return "/picked";
        }
    } fixed;
    setUiServices(&fixed);
    EXPECT_EQ(MsgBox("?", Mb::YesNo), Mb::AnswerYes);
    EXPECT_EQ(BrowseForFolder("t", nullptr, ""), "/picked");
    EXPECT_EQ(fixed.calls, 1);
    // nullptr uninstalls the local object before it is destroyed at the end of the test; ui() must
    // then return something else.
    setUiServices(nullptr);
    EXPECT_NE(&ui(), static_cast<UiServices *>(&fixed));
}

TEST(UiServices, BrowseForFolderStartsInTheCurrentFolder)
{
    // Records the title and start folder that BrowseForFolder passes on, to check what it does
    // with them.
    struct Recorder : UiServices
    {
        QString title, start;
        int messageBox(QWidget *, const QString &, int, const QString &) override { return 1; }
        QString browseForFolder(const QString &t, QWidget *, const QString &s) override
        {
            title = t;
            start = s;
            return "/chosen";
        }
    } rec;
    setUiServices(&rec);
    // An empty start folder reaches the service as the process's current folder.
    EXPECT_EQ(BrowseForFolder("Pick", nullptr, ""), "/chosen");
    EXPECT_EQ(rec.start, QDir::currentPath());
    EXPECT_EQ(rec.title, "Pick");
    // A non-empty start folder is passed on unchanged.
    BrowseForFolder("Pick", nullptr, "/tmp");
    EXPECT_EQ(rec.start, "/tmp");
    setUiServices(nullptr);
}

TEST(UiServices, FolderDialogCancelledAndChosen)
{
    app();
    QTemporaryDir dir;
    // The Setup folder must exist for the dialog to open in it and for accepting it to return its
    // path.
    QDir().mkpath(dir.filePath("Setup"));
    QString seenTitle, seenFolder;
    // First round: the dialog is cancelled, and BrowseForFolder must return an empty string while
    // the dialog showed the given title.
    whenModal([&](QWidget *w) {
        auto *d = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(d, nullptr);
        seenTitle = d->windowTitle();
        d->reject();
    });
    EXPECT_EQ(BrowseForFolder("Cartella di setup", nullptr, dir.path()), "");
    EXPECT_EQ(seenTitle, "Cartella di setup");

    whenModal([&](QWidget *w) {
        auto *d = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(d, nullptr);
        seenFolder = d->directory().absolutePath();
        // accept is queued so it runs after this timer callback returns, from the dialog's event
        // loop.
        QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    });
    // Accepting without choosing anything returns the folder the dialog opened in.
    EXPECT_EQ(BrowseForFolder("Cartella di setup", nullptr, dir.filePath("Setup")),
              dir.filePath("Setup"));
    EXPECT_EQ(seenFolder, dir.filePath("Setup"));
}

TEST(ApplyCharset, WesternLeavesFontsAloneAndNullIsSkipped)
{
    app();
    QLabel a("x"), b("y");
    const QFont before = a.font();
    // SystemCharset is shared context state; the saved value is put back at the end, and a failed
    // EXPECT does not leave the test early, so the restore still runs.
    const int saved = context().SystemCharset;
    context().SystemCharset = 0;
    // The null entry shows that ApplyCharset passes over a missing widget and still visits the
    // ones after it.
    ApplyCharset({&a, nullptr, &b});
    EXPECT_EQ(a.font(), before);
    // WA_SetFont stays clear: no font was set on the label at all, not merely an equal one.
    EXPECT_FALSE(a.testAttribute(Qt::WA_SetFont));
    // A script charset: every widget is visited, a missing one skipped, nothing breaks.
    context().SystemCharset = 128;
    ApplyCharset({&a, nullptr, &b});
    // With this charset only the point size is required to stay as it was.
    EXPECT_EQ(a.font().pointSizeF(), before.pointSizeF());
    context().SystemCharset = saved;
}

// Values wider than their box, at the boxes' design widths (pixels) and font: whatever is shown
// begins with the value's start and fits; a code or description may end in an ellipsis but never
// shrinks below the floor, a price is never cut; the tool tip then holds the whole value.
TEST(PartRowBox, LongValuesShowTheirStartAndPricesStayWhole)
{
    app();
    using Fit = kx::ui::PartRowBox::Fit;
    // The family list lets font matching use whichever of these sans fonts is installed; 9 points
    // is the design size the results are compared with.
    QFont design({u"Arial"_s, u"Liberation Sans"_s, u"Arimo"_s, u"DejaVu Sans"_s});
    design.setPointSizeF(9);
    const QString ellipsis(QChar(0x2026));
    // Each case: the value, how the box fits it, the box width in pixels, and whether it must show
    // whole.
    struct Case
    {
        QString value;
        Fit fit;
        int width;
        bool whole; // shown whole (perhaps smaller) rather than cut
    } cases[] = {
        {u"LONGCODE-0123456789-ABCDEFGHIJ"_s, Fit::CutAtEnd, 91, false},
        {u"Guarnizione coperchio frizione lato volano, rinforzata con inserto metallico e "
         u"anello di tenuta"_s,
         Fit::CutAtEnd, 361, false},
        {u"12,345,678.50"_s, Fit::Whole, 82, true},
        {u"1,234,567.89"_s, Fit::Whole, 82, true},
        {u"922,337,203,685,477.58"_s, Fit::Whole, 82, true},
        {u"-1.234.567,89"_s, Fit::Whole, 82, true},
        {u"K-1"_s, Fit::CutAtEnd, 91, true},
        {u"12.50"_s, Fit::Whole, 82, true},
        {QString(), Fit::Whole, 82, true},
    };
    for (const auto &c : cases) {
        kx::ui::PartRowBox box(c.fit);
        box.setFont(design);
        // Prices are right-aligned, as the Whole boxes are set up here.
        if (c.fit == Fit::Whole) box.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        box.resize(c.width, 19);
        box.show();
        // An earlier value is set first, so the fit, font and tool tip must be worked out again
        // for the new value, not kept from the old.
        box.setText(u"earlier value"_s);
        box.setText(c.value);
        const QString shown = box.shownText();
        const QFont font = box.shownFont();
        // The text's room is valueRect, inside the box's frame, not the full 91 or 82 pixels;
        // shown text at the shown font must fit within it.
        const qreal room = box.valueRect().width();
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(box.text(), c.value) << "the value itself is kept whole";
        EXPECT_LE(QFontMetricsF(font, &box).horizontalAdvance(shown), room);
        // Which tool tip rule applies depends on whether the value fits at the design font,
        // measured against the same room.
        const bool fitsAsDesigned = QFontMetricsF(design, &box).horizontalAdvance(c.value) <= room;
        if (c.whole) {
            EXPECT_EQ(shown, c.value);
        } else {
            // A cut value ends in the ellipsis, keeps more than three characters of the value,
            // starts exactly like it, and is drawn at MinPoints: the font was shrunk to the floor
            // before any cutting.
            ASSERT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
            EXPECT_GT(shown.size(), 4);
            EXPECT_TRUE(c.value.startsWith(shown.chopped(1))) << shown.toStdString();
            EXPECT_EQ(font.pointSizeF(), kx::ui::PartRowBox::MinPoints);
        }
        // A value that fits as designed keeps the design font and has no tool tip; any other is
        // drawn smaller and its tool tip holds the whole value.
        if (fitsAsDesigned) {
            EXPECT_EQ(font, design);
            EXPECT_EQ(box.toolTip(), QString());
        } else {
            EXPECT_LT(font.pointSizeF(), design.pointSizeF());
            EXPECT_EQ(box.toolTip(), c.value);
        }
    }
}

// The fit follows the box: wider, the value shows whole at the design size again; a new value
// replaces the old tool tip.
TEST(PartRowBox, FitFollowsSizeAndValue)
{
    app();
    QFont design({u"Liberation Sans"_s, u"DejaVu Sans"_s});
    design.setPointSizeF(9);
    kx::ui::PartRowBox box(kx::ui::PartRowBox::Fit::CutAtEnd);
    box.setFont(design);
    box.resize(91, 19);
    box.show();
    const QString code = u"LONGCODE-0123456789-ABCDEFGHIJ"_s;
    box.setText(code);
    ASSERT_NE(box.shownText(), code);
    // Widening the box alone must refit it: the whole code at the design font, and no tool tip.
    box.resize(600, 19);
    EXPECT_EQ(box.shownText(), code);
    EXPECT_EQ(box.shownFont(), design);
    EXPECT_EQ(box.toolTip(), QString());
    // Narrowing again cuts the code and brings its tool tip back.
    box.resize(91, 19);
    EXPECT_EQ(box.toolTip(), code);
    // A short value that fits clears the tool tip left from the long code.
    box.setText(u"K-1"_s);
    EXPECT_EQ(box.shownText(), u"K-1"_s);
    EXPECT_EQ(box.toolTip(), QString());
    box.clear();
    EXPECT_EQ(box.shownText(), QString());
}
