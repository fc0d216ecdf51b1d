/*
 * Small helpers of the client. Marker files under the application data folder record the first
 * run, and the presence of the update list's marker file reports a failed update. The remaining
 * functions shape or check text for display and produce identity values; none keeps state between
 * calls.
 */
#include "AppUtils.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <cstdlib>

#include "UpdateList.h"

namespace {
QString DataFile(const char* name)
{
    return QDir(AppDataDir()).filePath(QLatin1String(name));
}
} // namespace

bool IsFirstRunDone()
{
    return QFile::exists(DataFile("FirstInstall.txt"));
}

bool MarkFirstRun()
{
    QFile marker(DataFile("FirstInstall.txt"));
    if (marker.exists())
        return false;
    // Opening ReadWrite creates the empty marker; its presence alone is what IsFirstRunDone
    // checks.
    const bool made = marker.open(QIODevice::ReadWrite);
    marker.close();
    return made;
}

bool UpdateFailed()
{
    return QFile::exists(UpdateList::FailMarkerPath());
}

void ClearUpdateFailed()
{
    QFile::remove(UpdateList::FailMarkerPath());
}

QString JoinAscii(const QString& qsText, const char* suffix)
{
    return qsText + QString::fromLatin1(suffix);
}

QString RandomDigits(int nCount)
{
    QString digits;
    // Each pass appends one or two digits, since rand() % 100 is 0 to 99, so the text is at least
    // nCount long before trimming; for nCount 3, "7", "42", "9" gives "7429", cut to "742".
    for (int i = 0; i < nCount; ++i)
        digits += QString::number(std::rand() % 100);
    return digits.left(nCount);
}

QString WideCharWidthText(const QString& qsText)
{
    // U+4E00 to U+9FA5; each match becomes two ASCII letters, so size() of the result counts such
    // characters twice.
    static const QRegularExpression wide(QStringLiteral("[\u4e00-\u9fa5]"));
    QString text = qsText;
    return text.replace(wide, QStringLiteral("aa"));
}

bool IsValidEmail(const QString& qsText)
{
    static const QRegularExpression email(QStringLiteral("^[\\w-]+(\\.[\\w-]+)*@[\\w-]+(\\.[\\w-]+)+$"));
    return email.match(qsText).hasMatch();
}

QString NumberedName(const QString& qsText, int nNumber)
{
    return QStringLiteral("%1(%2)").arg(qsText).arg(nNumber);
}

QString WrapLongName(const QString& qsText)
{
    if (qsText.size() <= 50)
        return qsText;
    QString copy;
    copy.reserve(qsText.size() + 8);
    int lastFeed = 0;
    for (int i = 0; i < qsText.size(); ++i) {
        const QChar ch = qsText.at(i);
        copy.append(ch);
        if (ch == QLatin1Char('\n'))
            lastFeed = i;
        // Breaks are considered only at source positions 50 to 250 in steps of 50, so text past
        // position 250 gets no further break, and a position gets one only when the last newline
        // is more than 40 characters back.
        if (i == 50 || i == 100 || i == 150 || i == 200 || i == 250) {
            if (i - lastFeed > 40) {
                copy.append(QLatin1Char('\n'));
                copy.remove(QLatin1Char(' '));
            }
        }
    }
    return copy;
}

QString Shorten(const QString& qsText, int nLimit)
{
    // The result can reach nLimit + 3 characters with the ellipsis.
    if (qsText.size() > nLimit)
        return qsText.left(nLimit) + QStringLiteral("...");
    return qsText;
}

QString MachineHardwareAddress()
{
    const QNetworkInterface iface = QNetworkInterface::interfaceFromIndex(2);
    return iface.isValid() ? iface.hardwareAddress() : QString();
}
