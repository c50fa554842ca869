// The program's own pictures, drawn at run time: the banner, the step
// picture, the icon and the small pictures of the status panel, the help
// icon and the buttons. A provider replaces the large ones with files.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace hvlPictures {

QPixmap Banner(int width);          // 24 pixels high
QPixmap StepPicture();              // 120 x 140
QIcon ProgramIcon();
QPixmap HelpPicture();              // 20 x 20
// A round status light of the colour (16 x 16).
QPixmap StatusLight(const QColor& colour);
// Small button pictures (16 x 16).
QIcon ConnectPicture();
QIcon DisconnectPicture();
QIcon ExitPicture();

} // namespace hvlPictures
