/*
 * Edits the proxy, default-download-folder and floating-icon settings kept in AppSettings, through
 * controls built by the generated form. The constructor loads the account, fills the controls and
 * takes a Snapshot of the settings. Store writes every field into AppSettings first, and only then
 * checks that an HTTP proxy has an address and a port; when that check passes it saves to disk and
 * takes a new Snapshot. reject writes the Snapshot back, so values set by a refused Store are
 * undone on Cancel. Clicks on the clickable labels arrive through eventFilter, and mouse events go
 * to m_drag, which is built with the top 364 × 25 rectangle.
 */
#include "KLUserSetDlg.h"

#include <QFileDialog>
#include <QIcon>
#include <QMouseEvent>
#include <QNetworkDatagram>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QUdpSocket>

#include "AppSettings.h"
#include "DeployConfig.h"
#include "KLApiClient.h"
#include "KLLook.h"
#include "KLMessageDlg.h"
#include "RemoteTreeCache.h"
#include "ui_KLUserSetDlg.h"

namespace {
// These are the combo box's entries at index 0 and 1. SlotTextChange and Store compare the current
// text with kHttpProxy, so changing this string changes both the shown item and the match.
const char* kNoProxy = "不使用代理";
const char* kHttpProxy = "http代理";
} // namespace

KLUserSetDlg::KLUserSetDlg(int nMode, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::KLUserSetDlg)
    , m_nMode(nMode)
    , m_socket(new QUdpSocket(this))
    , m_drag(this, QRect(0, 0, 364, 25))
{
    KLInitResources();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setWindowIcon(QIcon(QStringLiteral(":/KeldoPCLit/image/KeldoLogo.png")));

    ui->label_OK->SetControl(QStringLiteral("确定"), this);
    ui->label_Cancel->SetControl(QStringLiteral("取消"), this);
    ui->label_Apply->SetControl(QStringLiteral("应用"), this);
    ui->label_Close->SetControl(QStringLiteral("关闭"), this);
    ui->label_TestProxy->SetControl(QStringLiteral("测试按钮"), this);
    ui->label_SelectDefautPath->SetControl(QStringLiteral("更多按钮"), this);
    // Presses on these labels are handled in eventFilter. The check label and the two captions
    // toggle state, and the browse and test labels act only while enabled.
    for (QWidget* w : { static_cast<QWidget*>(ui->label_CheckUseDefaultPath),
             static_cast<QWidget*>(ui->label_UseDefaulPathTxt), static_cast<QWidget*>(ui->label_ShowFloatTxt),
             static_cast<QWidget*>(ui->label_SelectDefautPath), static_cast<QWidget*>(ui->label_TestProxy) })
        w->installEventFilter(this);
    ui->label_UseDefaulPathTxt->setCursor(Qt::PointingHandCursor);
    ui->label_ShowFloatTxt->setCursor(Qt::PointingHandCursor);

    // Port 1000 is privileged on most systems; a failed bind changes nothing.
    if (m_socket->bind(QHostAddress::LocalHost, 1000))
        connect(m_socket, &QUdpSocket::readyRead, this, &KLUserSetDlg::processPendingDatagram);

    // The style's menu-like rows ignore the list's colours and drew the
    // selected row's text white on white; plain item rows follow them.
    ui->comboBox_ProxyType->setItemDelegate(new QStyledItemDelegate(ui->comboBox_ProxyType));
    AppSettings& settings = AppSettings::instance();
    ui->comboBox_ProxyType->addItem(QString::fromUtf8(kNoProxy));
    ui->comboBox_ProxyType->addItem(QString::fromUtf8(kHttpProxy));
    // The proxy fields are filled only when LoadAccount reports saved data and the proxy type is
    // not 0. Any non-zero type selects index 1, the HTTP entry.
    const bool exists = settings.LoadAccount();
    if (exists && settings.ProxyType() != 0) {
        ui->comboBox_ProxyType->setCurrentIndex(1);
        ui->lineEdit_Addr->setText(settings.ProxyAddr());
        ui->lineEdit_Port->setText(settings.ProxyPort());
        ui->lineEdit_UserName->setText(settings.ProxyUserName());
        ui->lineEdit_PassWord->setText(settings.ProxyPassword());
        SetProxyFieldsEnabled(true);
    } else {
        ui->comboBox_ProxyType->setCurrentIndex(0);
        SetProxyFieldsEnabled(false);
    }
    // This is connected only after the initial selection. Adding the items and choosing the stored
    // entry therefore never run SlotTextChange, which would clear fields that were just loaded.
    connect(ui->comboBox_ProxyType, &QComboBox::currentTextChanged, this, &KLUserSetDlg::SlotTextChange);

    ui->label_CheckShowFloatIcon->SetChecked(settings.ShowFloatWidget());
    // This is the baseline for reject. It is taken after LoadAccount, so Cancel restores what was
    // loaded from disk.
    m_saved = Take();

    const QString folder = settings.DefaultDownloadDir();
    // Modes 0 and 1 always start unchecked and empty. Any other mode shows the stored folder
    // unless it is empty or the text "0"; for example, mode 2 with a stored "D:/dl" checks the box
    // and shows that path.
    if (m_nMode != 0 && m_nMode != 1 && !folder.isEmpty() && folder != QStringLiteral("0"))
        SetFolderControls(true, folder);
    else
        SetFolderControls(false, QString());
}

KLUserSetDlg::~KLUserSetDlg()
{
    delete ui;
}

QString KLUserSetDlg::ReportUrl()
{
    // The URL is rebuilt on each call, so it follows whatever API host DeployConfig returns at
    // test time.
    return QStringLiteral("http://%1/?a=report").arg(DeployConfig::instance().apiHost());
}

// Each queued datagram is read and dropped without being looked at, so the queue is emptied on
// every readyRead.
void KLUserSetDlg::processPendingDatagram()
{
    while (m_socket->hasPendingDatagrams())
        m_socket->receiveDatagram();
}

void KLUserSetDlg::SetProxyFieldsEnabled(bool bEnabled)
{
    ui->lineEdit_Addr->setEnabled(bEnabled);
    ui->lineEdit_Port->setEnabled(bEnabled);
    ui->lineEdit_UserName->setEnabled(bEnabled);
    ui->lineEdit_PassWord->setEnabled(bEnabled);
    // The test label is switched with the fields, and eventFilter runs a test only while it is
    // enabled.
    ui->label_TestProxy->setEnabled(bEnabled);
}

// Sets the check mark, the path text and the browse label together; the path label is disabled
// whenever bOn is false.
void KLUserSetDlg::SetFolderControls(bool bOn, const QString& qsFolder)
{
    ui->label_CheckUseDefaultPath->SetChecked(bOn);
    ui->label_DefaultPath->setText(qsFolder);
    ui->label_DefaultPath->setEnabled(bOn);
    ui->label_SelectDefautPath->setEnabled(bOn);
}

// Any text other than the HTTP entry disables and empties the four fields. Switching away and back
// therefore starts blank instead of bringing back the earlier values.
void KLUserSetDlg::SlotTextChange()
{
    if (ui->comboBox_ProxyType->currentText() == QString::fromUtf8(kHttpProxy)) {
        SetProxyFieldsEnabled(true);
    } else {
        SetProxyFieldsEnabled(false);
        ui->lineEdit_Addr->clear();
        ui->lineEdit_Port->clear();
        ui->lineEdit_UserName->clear();
        ui->lineEdit_PassWord->clear();
    }
}

// bWasOn is the check state read at the moment of the press. The check mark is set here only when
// the caption was pressed (bFromText); for a press on the check label itself eventFilter passes
// false and leaves the mark alone. Turning on always fills in the Documents folder, not an earlier
// choice. Turning off clears the path, which Store then saves as an empty string.
void KLUserSetDlg::ToggleDefaultFolder(bool bWasOn, bool bFromText)
{
    if (bWasOn) {
        ui->label_DefaultPath->clear();
        ui->label_DefaultPath->setEnabled(false);
        ui->label_SelectDefautPath->setEnabled(false);
        if (bFromText)
            ui->label_CheckUseDefaultPath->SetChecked(false);
    } else {
        ui->label_DefaultPath->setText(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        ui->label_DefaultPath->setEnabled(true);
        ui->label_SelectDefautPath->setEnabled(true);
        if (bFromText)
            ui->label_CheckUseDefaultPath->SetChecked(true);
    }
}

void KLUserSetDlg::ChooseFolder()
{
    // Browsing starts at the cache's last download folder, or at Documents when that is empty. A
    // cancelled folder dialog returns an empty string and leaves the label unchanged.
    QString start = RemoteTreeCache::instance().LastDownloadFolder();
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("选择文件默认下载目录"), start, QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        ui->label_DefaultPath->setText(chosen);
}

void KLUserSetDlg::TestProxy()
{
    const QString addr = ui->lineEdit_Addr->text();
    const QString port = ui->lineEdit_Port->text();
    // Address and port must both be present before any request is made; user name and password may
    // be empty.
    if (addr.isEmpty() || port.isEmpty()) {
        KLMessageDlg box(QStringLiteral("Ip地址和端口不能为空."), this);
        box.SetKind(1);
        box.exec();
        return;
    }
    const int nResult = KLApiClient::instance().TestProxy(
        ReportUrl(), addr, port, ui->lineEdit_UserName->text(), ui->lineEdit_PassWord->text());
    // Any result other than NoReply counts as a successful connection. Kind 0 is used for success
    // and kind 1 for failure.
    const bool ok = nResult != KLApiClient::NoReply;
    KLMessageDlg box(ok ? QStringLiteral("成功连接代理服务器") : QStringLiteral("无法连接代理服务器"), this);
    box.SetTitle(QStringLiteral("连接测试"));
    box.setWindowIcon(QIcon(QStringLiteral(":/KeldoPCLit/image/KeldoLogo.png")));
    box.SetKind(ok ? 0 : 1);
    box.exec();
}

// Only left-button presses act. The event is always passed on to QDialog::eventFilter and never
// consumed here, so the watched labels still receive it.
bool KLUserSetDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == ui->label_CheckUseDefaultPath) {
            ToggleDefaultFolder(ui->label_CheckUseDefaultPath->IsChecked(), false);
        } else if (watched == ui->label_UseDefaulPathTxt) {
            ToggleDefaultFolder(ui->label_CheckUseDefaultPath->IsChecked(), true);
        } else if (watched == ui->label_ShowFloatTxt) {
            ui->label_CheckShowFloatIcon->SetChecked(!ui->label_CheckShowFloatIcon->IsChecked());
        } else if (watched == ui->label_SelectDefautPath) {
            // Browse and test act only while their labels are enabled, which follows the folder
            // check and the proxy type.
            if (ui->label_SelectDefautPath->isEnabled())
                ChooseFolder();
        } else if (watched == ui->label_TestProxy) {
            if (ui->label_TestProxy->isEnabled())
                TestProxy();
        }
    }
    return QDialog::eventFilter(watched, event);
}

// All fields reach AppSettings before validation. A refused Store therefore leaves the new values
// in memory but not on disk until reject restores them. For example, HTTP selected with an empty
// port sets type 1, shows the error text and returns false before SaveAccount. An unchecked folder
// is stored as an empty string.
bool KLUserSetDlg::Store()
{
    AppSettings& settings = AppSettings::instance();
    const int nType = ui->comboBox_ProxyType->currentText() == QString::fromUtf8(kHttpProxy) ? 1 : 0;
    settings.SetProxyAddr(ui->lineEdit_Addr->text());
    settings.SetProxyPort(ui->lineEdit_Port->text());
    settings.SetProxyUserName(ui->lineEdit_UserName->text());
    settings.SetProxyPassword(ui->lineEdit_PassWord->text());
    settings.SetProxyType(nType);
    settings.SetDefaultDownloadDir(
        ui->label_CheckUseDefaultPath->IsChecked() ? ui->label_DefaultPath->text() : QString());
    settings.SetShowFloatWidget(ui->label_CheckShowFloatIcon->IsChecked());
    if (nType == 1 && (ui->lineEdit_Addr->text().isEmpty() || ui->lineEdit_Port->text().isEmpty())) {
        ui->label_Erro->setText(QStringLiteral("代理地址不能为空"));
        return false;
    }
    settings.SaveAccount();
    settings.SaveAppStatus();
    // Taking a new baseline means a Cancel after a successful Apply keeps the applied values.
    m_saved = Take();
    return true;
}

// Reads from AppSettings rather than the controls, so it reflects what was last loaded or stored.
KLUserSetDlg::Snapshot KLUserSetDlg::Take()
{
    const AppSettings& s = AppSettings::instance();
    Snapshot snap;
    snap.addr = s.ProxyAddr();
    snap.port = s.ProxyPort();
    snap.userName = s.ProxyUserName();
    snap.password = s.ProxyPassword();
    snap.type = s.ProxyType();
    snap.folder = s.DefaultDownloadDir();
    snap.showFloat = s.ShowFloatWidget();
    return snap;
}

// Restores every field Store writes, in memory only; nothing is saved to disk here.
void KLUserSetDlg::reject()
{
    AppSettings& s = AppSettings::instance();
    s.SetProxyAddr(m_saved.addr);
    s.SetProxyPort(m_saved.port);
    s.SetProxyUserName(m_saved.userName);
    s.SetProxyPassword(m_saved.password);
    s.SetProxyType(m_saved.type);
    s.SetDefaultDownloadDir(m_saved.folder);
    s.SetShowFloatWidget(m_saved.showFloat);
    QDialog::reject();
}

void KLUserSetDlg::SlotOk()
{
    // When Store fails the dialog stays open and the error label remains for the user.
    if (Store()) {
        accept();
        close();
    }
}

void KLUserSetDlg::SlotApply()
{
    // A previous error is cleared only on success; a failed Apply shows its new error instead.
    if (Store())
        ui->label_Erro->clear();
}

void KLUserSetDlg::SlotCancel()
{
    // reject restores the Snapshot before the window closes.
    reject();
    close();
}

// All three mouse handlers forward only to m_drag; the QDialog handlers are not called.
void KLUserSetDlg::mousePressEvent(QMouseEvent* event)
{
    m_drag.Press(event);
}

void KLUserSetDlg::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.Move(event);
}

void KLUserSetDlg::mouseReleaseEvent(QMouseEvent*)
{
    m_drag.Release();
}
