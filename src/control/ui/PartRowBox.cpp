#include "control/ui/PartRowBox.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace kx::ui {

namespace {

// `font` measured on `device` (nullptr: the screen).
QFontMetricsF metricsOf(const QFont &font, const QPaintDevice *device)
{
    return device ? QFontMetricsF(font, device) : QFontMetricsF(font);
}

// The width `value` takes in `font`.
qreal advance(const QFont &font, const QString &value, const QPaintDevice *device)
{
    return metricsOf(font, device).horizontalAdvance(value);
}

} // namespace

PartRowBox::Shown PartRowBox::FitValue(const QString &value, const QFont &base, qreal width,
                                       Fit fit, const QPaintDevice *device)
{
    if (value.isEmpty() || advance(base, value, device) <= width) return {value, base};
    const double basePoints = base.pointSizeF() > 0 ? base.pointSizeF() : 9;
    // A price shrinks as far as it must; a smaller font for a code or description would be
    // unreadable, so past MinPoints it is cut instead.
    const double floor = fit == Fit::Whole ? 1 : std::min(MinPoints, basePoints);
    QFont font = base;
    for (double points = basePoints - 0.25; points >= floor; points -= 0.25) {
        font.setPointSizeF(points);
        if (advance(font, value, device) <= width) return {value, font};
    }
    font.setPointSizeF(floor);
    if (fit == Fit::Whole) return {value, font};
    return {metricsOf(font, device).elidedText(value, Qt::ElideRight, width), font};
}

PartRowBox::PartRowBox(Fit fit, QWidget *parent) : QLineEdit(parent), mFit(fit)
{
    setReadOnly(true);
    mShown.font = font();
    connect(this, &QLineEdit::textChanged, this, [this] {
        // Should the box ever paint itself the standard way (a selection), it starts at the
        // beginning too.
        setCursorPosition(0);
        refit();
    });
}

QRect PartRowBox::valueRect() const
{
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
    r = r.marginsRemoved(textMargins());
    // The line edit's own inner margins.
    return r.adjusted(2, 1, -2, -1);
}

void PartRowBox::refit()
{
    const QString value = text();
    const int width = valueRect().width();
    if (value == mFittedValue && width == mFittedWidth && font() == mFittedFont) return;
    mFittedValue = value;
    mFittedWidth = width;
    mFittedFont = font();
    mShown = FitValue(value, font(), width, mFit, this);
    setToolTip(mShown.text == value && mShown.font == font() ? QString() : value);
    update();
}

void PartRowBox::paintEvent(QPaintEvent *event)
{
    // A user's selection is shown the standard way.
    if (hasSelectedText()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
    const QRect r = valueRect();
    p.setClipRect(r);
    p.setFont(mShown.font);
    p.setPen(palette().color(QPalette::Text));
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(layoutDirection(), alignment() & Qt::AlignHorizontal_Mask);
    p.drawText(r, int(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine, mShown.text);
}

void PartRowBox::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    refit();
}

void PartRowBox::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        mFittedWidth = -1; // a new style may measure the same font otherwise
        refit();
    }
}

} // namespace kx::ui
