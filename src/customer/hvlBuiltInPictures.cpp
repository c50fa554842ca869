/*
 * Draws the program's pictures with QPainter onto pixmaps: a gradient banner with a bold title,
 * the step picture of a screen and two figures, a status light and small button icons. Pictures
 * that need see-through corners start from Blank. The icon and the help picture share LetterOnDisc
 * with different sizes, colours and letters. The banner's gradient runs between the two brand
 * colours, which also outline several other pictures.
 */
#include "hvlBuiltInPictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace hvlPictures {

namespace {

const QColor kBrandBlue(31, 78, 140);
const QColor kBrandLight(110, 165, 220);

QPixmap Blank(int width, int height)
{
    QPixmap pixmap(width, height);
    // A new pixmap's contents are undefined, so it is cleared to transparent before anything is
    // drawn on it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A white bold letter on a filled disc one pixel inside a square picture.
QPixmap LetterOnDisc(int size, const QColor& colour, int letterPixels, const char* letter)
{
    QPixmap pixmap = Blank(size, size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // For size 32 the disc spans 1 to 31, leaving one transparent pixel at each edge.
    painter.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    QFont font("DejaVu Sans");
    font.setPixelSize(letterPixels);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Centring in the whole pixmap puts the letter on the disc's centre.
    painter.drawText(pixmap.rect(), Qt::AlignCenter, letter);
    return pixmap;
}

} // namespace

QPixmap Banner(int width)
{
    // Not cleared first, since the gradient fill below covers every pixel.
    QPixmap pixmap(width, 24);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, width, 0);
    gradient.setColorAt(0, kBrandBlue);
    gradient.setColorAt(1, kBrandLight);
    painter.fillRect(pixmap.rect(), gradient);
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The text rectangle starts 8 pixels in from the left edge.
    painter.drawText(pixmap.rect().adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, "Harvelin etätuki");
    return pixmap;
}

QPixmap StepPicture()
{
    QPixmap pixmap = Blank(120, 140);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A screen on a stand, with two people talking on it.
    painter.setPen(QPen(kBrandBlue, 3));
    painter.setBrush(QColor(230, 240, 250));
    painter.drawRoundedRect(QRectF(10, 20, 100, 70), 6, 6);
    painter.setBrush(kBrandBlue);
    painter.drawRect(QRectF(52, 90, 16, 14));
    painter.drawRoundedRect(QRectF(32, 104, 56, 8), 3, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 150, 70));
    painter.drawEllipse(QRectF(30, 35, 18, 18));
    // Pie angles are in sixteenths of a degree, so 0 to 180*16 is the upper half of the disc: each
    // figure's shoulders below its head.
    painter.drawPie(QRectF(24, 55, 30, 30), 0, 180 * 16);
    painter.setBrush(QColor(230, 140, 40));
    painter.drawEllipse(QRectF(72, 35, 18, 18));
    painter.drawPie(QRectF(66, 55, 30, 30), 0, 180 * 16);
    painter.setPen(QPen(kBrandBlue, 2, Qt::DashLine));
    painter.drawLine(QPointF(50, 50), QPointF(70, 50));
    return pixmap;
}

QIcon ProgramIcon()
{
    return QIcon(LetterOnDisc(32, kBrandBlue, 20, "H"));
}

QPixmap HelpPicture()
{
    return LetterOnDisc(20, kBrandLight, 13, "?");
}

QPixmap StatusLight(const QColor& colour)
{
    QPixmap pixmap = Blank(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is the fill colour darkened by factor 160.
    painter.setPen(QPen(colour.darker(160), 1));
    painter.setBrush(colour);
    // Half-pixel offsets put the 1-pixel outline on pixel centres: the circle runs from 1.5 to
    // 14.5.
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return pixmap;
}

QIcon ConnectPicture()
{
    QPixmap pixmap = Blank(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 150, 60));
    QPainterPath arrow;
    // The shaft runs from x 2 to 9 between y 6 and 10; the head widens from y 2 to 14 at x 9 and
    // meets at the point 15,8.
    arrow.moveTo(2, 6);
    arrow.lineTo(9, 6);
    arrow.lineTo(9, 2);
    arrow.lineTo(15, 8);
    arrow.lineTo(9, 14);
    arrow.lineTo(9, 10);
    arrow.lineTo(2, 10);
    arrow.closeSubpath();
    painter.drawPath(arrow);
    return QIcon(pixmap);
}

QIcon DisconnectPicture()
{
    QPixmap pixmap = Blank(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(190, 40, 40), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 4), QPointF(12, 12));
    painter.drawLine(QPointF(12, 4), QPointF(4, 12));
    return QIcon(pixmap);
}

QIcon ExitPicture()
{
    QPixmap pixmap = Blank(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kBrandBlue, 2));
    painter.setBrush(Qt::NoBrush);
    // A door outline with an arrow from its middle out to x 14, its two head strokes meeting at
    // 14,8.
    painter.drawRect(QRectF(2, 2, 8, 12));
    painter.drawLine(QPointF(7, 8), QPointF(14, 8));
    painter.drawLine(QPointF(11, 5), QPointF(14, 8));
    painter.drawLine(QPointF(11, 11), QPointF(14, 8));
    return QIcon(pixmap);
}

} // namespace hvlPictures
