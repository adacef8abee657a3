// A read-only box of the part-details rows. Its value (text()) stays whole for whoever reads it;
// what it paints always begins at the value's start and fits the box: the font is made smaller
// first, then a code or description is cut at its end with an ellipsis, while a price is only
// ever made smaller, never cut. Whenever the value is not shown whole at the box's own font, the
// tool tip shows it whole.
#pragma once

#include <QFont>
#include <QLineEdit>

namespace kx::ui {

class PartRowBox : public QLineEdit
{
    Q_OBJECT
public:
    enum class Fit {
        CutAtEnd, // codes and descriptions
        Whole,    // prices: a cut number would read as another number
    };

    // A code or description is not made smaller than this before it is cut.
    static constexpr double MinPoints = 7;

    struct Shown
    {
        QString text;
        QFont font;
    };
    // What `value` shows as in `width` pixels of `device` (nullptr: the screen) with the box font
    // `base`.
    static Shown FitValue(const QString &value, const QFont &base, qreal width, Fit fit,
                          const QPaintDevice *device = nullptr);

    explicit PartRowBox(Fit fit, QWidget *parent = nullptr);

    // What the box paints now, and in which font.
    QString shownText() const { return mShown.text; }
    QFont shownFont() const { return mShown.font; }
    // The pixels the value is painted in.
    QRect valueRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refit();

    Fit mFit;
    Shown mShown;
    // What mShown was fitted for: the hover pass sets the same texts at every pointer movement.
    QString mFittedValue;
    QFont mFittedFont;
    int mFittedWidth = -1;
};

} // namespace kx::ui
