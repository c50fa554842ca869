/*
 * Holds fixed-place controls in a scrolling panel and keeps chosen controls at their designed
 * distance from the bottom edge. AnchorBottom records each distance against the design height, and
 * every resize moves those controls against the current content height.
 */
#include "hvlStepPanel.h"

#include <QResizeEvent>

TStepPanel::TStepPanel(const QString& name, QSize designSize, QWidget* parent)
    : QScrollArea(parent), FContent(new QWidget(this)), FDesignSize(designSize)
{
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FContent->setObjectName(name + "Content");
    // The content never shrinks below the design height, so the area scrolls instead of squeezing
    // the controls together.
    FContent->setMinimumSize(designSize.width() - 8, designSize.height());
    FContent->setAutoFillBackground(true);
    setWidget(FContent);
    SetColour(palette().color(QPalette::ToolTipBase));
}

void TStepPanel::AnchorBottom(QWidget* control)
{
    // Call this once the control sits at its design position, because the distance comes from its
    // current y: with design height 300 and y 260 the distance is 40.
    FAnchors.push_back({control, FDesignSize.height() - control->y()});
}

void TStepPanel::SetColour(const QColor& colour)
{
    QPalette colours = FContent->palette();
    colours.setColor(QPalette::Window, colour);
    FContent->setPalette(colours);
}

QColor TStepPanel::Colour() const
{
    return FContent->palette().color(QPalette::Window);
}

void TStepPanel::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    PlaceAnchored();
}

void TStepPanel::PlaceAnchored()
{
    // The content fills the viewport but never goes below its minimum. With a viewport 400 high
    // and a distance of 40, the control moves to y 360.
    const int contentHeight = std::max(viewport()->height(), FContent->minimumHeight());
    for (const TAnchor& anchor : FAnchors)
        anchor.control->move(anchor.control->x(), contentHeight - anchor.bottomDistance);
}
