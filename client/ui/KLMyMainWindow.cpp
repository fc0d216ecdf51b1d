#include "KLMyMainWindow.h"

#include <QLabel>
#include <QTimer>

#include "AppUtils.h"

// Minimal first cut: the status line and the notices, which the file view and
// the folder tree use. The window itself is built in the next commits.

KLMyMainWindow::KLMyMainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_drag(this, QRect(0, 0, 1021, 31))
{
    setWindowTitle(QStringLiteral("柯朵轻版"));
    auto* status = new QLabel(this);
    status->setObjectName(QStringLiteral("label_FileSelInfo"));
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("label_Notice"));
    m_notice->hide();
}

KLMyMainWindow::~KLMyMainWindow() = default;

void KLMyMainWindow::ShowTrayMessage(const QString& qsTitle, const QString& qsText)
{
    if (m_tray && QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
        m_tray->showMessage(qsTitle, qsText, QSystemTrayIcon::Information, 10000);
        return;
    }
    m_notice->setText(qsTitle + QLatin1Char('\n') + qsText);
    m_notice->adjustSize();
    m_notice->move(width() - m_notice->width() - 8, height() - m_notice->height() - 30);
    m_notice->show();
    m_notice->raise();
    QTimer::singleShot(10000, m_notice, [this, qsText] {
        if (m_notice->text().endsWith(qsText))
            m_notice->hide();
    });
}

void KLMyMainWindow::SetFileSelInfo(const QString& qsText)
{
    if (auto* label = findChild<QLabel*>(QStringLiteral("label_FileSelInfo")))
        label->setText(qsText.size() > 80 ? qsText.left(80) + QStringLiteral("...") : qsText);
}

QString KLMyMainWindow::FileSelInfo() const
{
    auto* label = findChild<QLabel*>(QStringLiteral("label_FileSelInfo"));
    return label ? label->text() : QString();
}

QString KLMyMainWindow::NoticeText() const
{
    return m_notice->isVisible() ? m_notice->text() : QString();
}

void KLMyMainWindow::EmitLoadTreeItems()
{
    emit SigLoadTreeItems();
}

void KLMyMainWindow::ShowFloatMode()
{
}
QString KLMyMainWindow::QuotaText() const
{
    return QString();
}
QString KLMyMainWindow::UserNameText() const
{
    return QString();
}
void KLMyMainWindow::SlotFolderClick(QString)
{
}
void KLMyMainWindow::SlotShowMixSize()
{
}
void KLMyMainWindow::iconActivated(QSystemTrayIcon::ActivationReason)
{
}
void KLMyMainWindow::Close()
{
}
void KLMyMainWindow::ChangeAccount()
{
}
void KLMyMainWindow::ShowMainPane()
{
}
void KLMyMainWindow::SetUserConfig()
{
}
void KLMyMainWindow::FreshAll()
{
}
void KLMyMainWindow::OpenWebKeldo()
{
}
void KLMyMainWindow::OpenDownLoadDirKeldo()
{
}
void KLMyMainWindow::SlotLoadTreeItems()
{
}
void KLMyMainWindow::SlotAbout()
{
}
void KLMyMainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
}
void KLMyMainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
}
void KLMyMainWindow::keyPressEvent(QKeyEvent* event)
{
    QMainWindow::keyPressEvent(event);
}
void KLMyMainWindow::mousePressEvent(QMouseEvent* event)
{
    QMainWindow::mousePressEvent(event);
}
void KLMyMainWindow::mouseMoveEvent(QMouseEvent* event)
{
    QMainWindow::mouseMoveEvent(event);
}
void KLMyMainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    QMainWindow::mouseReleaseEvent(event);
}
void KLMyMainWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    QMainWindow::mouseDoubleClickEvent(event);
}
void KLMyMainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
}
