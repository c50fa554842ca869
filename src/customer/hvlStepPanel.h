// A step panel of the main window: a scroll box whose controls sit at fixed
// places, some of them anchored to its bottom edge so that they stay at the
// bottom when the window grows with a tall banner.
#pragma once

#include <QScrollArea>

#include <vector>

class TStepPanel : public QScrollArea {
    Q_OBJECT

public:
    // designSize: the size the fixed places are given for; the panel scrolls
    // when it is smaller.
    TStepPanel(const QString& name, QSize designSize, QWidget* parent);

    // The widget that holds the panel's controls.
    QWidget* Content() const { return FContent; }
    // Keeps the control's distance to the bottom edge as designed.
    void AnchorBottom(QWidget* control);
    // The background of the panel (the info colour until StepColour).
    void SetColour(const QColor& colour);
    QColor Colour() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TAnchor {
        QWidget* control;
        int bottomDistance;
    };
    void PlaceAnchored();

    QWidget* FContent;
    QSize FDesignSize;
    std::vector<TAnchor> FAnchors;
};
