#ifndef SHOTFILE_H
#define SHOTFILE_H

#include <QString>

class QImage;
class QWidget;

// For the programs that render windows into PNG files.
namespace ShotFile {

// Writes the picture as DIR/NAME.png and prints its path; false (and a line
// on standard error) when it cannot.
bool Write(const QImage& image, const QString& qsDir, const QString& qsName);

// Shows the window, draws it on a soft desktop-like backdrop so translucent
// corners read, writes it as above and hides it again.
bool SaveWindow(QWidget* w, const QString& qsDir, const QString& qsName);

} // namespace ShotFile

#endif
