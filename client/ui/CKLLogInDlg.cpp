/*
 * Implements the frameless sign-in dialog. The constructor builds the widgets, applies defaults
 * and then restores a remembered account. Pressing Return calls LogIn, which runs the token
 * request through KLGui::RunBlocking. On success it writes the account into AppSettings and
 * RemoteTreeCache, and either saves or deletes the account file. The window can be dragged only by
 * its title strip through m_drag. The title strip's geometry is set only after setupUi has created
 * the widgets.
 */
#include "CKLLogInDlg.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>

#include "AppSettings.h"
#include "AppUtils.h"
#include "KLApiClient.h"
#include "KLGuiSupport.h"
#include "KLLook.h"
#include "KLPlacement.h"
#include "KLUserSetDlg.h"
#include "RemoteTreeCache.h"
#include "ui_CKLLogInDlg.h"

CKLLogInDlg::CKLLogInDlg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::CKLLogInDlg)
    , m_drag(this, QRect())
{
    KLInitResources();
    ui->setupUi(this);
    m_drag.SetStrip(ui->Top_label->geometry());
    resize(394, 303);
    // Still a dialog (its type tells window managers so), without their frame.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(KLTransparentFrameStyle());
    setWindowIcon(QIcon(QStringLiteral(":/KeldoPCLit/image/KeldoLogo.png")));
    setWindowTitle(QStringLiteral("登录"));
    KLClipToVisible(this, VisibleRect());

    ui->label_UserName->SetMaxLength(50);
    ui->label_PassWord->SetMaxLength(30);
    ui->Label_Set->SetControl(QStringLiteral("设置"), this);
    ui->Label_Close->SetControl(QStringLiteral("关闭"), this);
    ui->label_LogBt->SetControl(QStringLiteral("登录"), this);
    ui->Label_Regist->SetControl(QStringLiteral("马上注册"), nullptr);
    ui->Label_FindPassWord->SetControl(QStringLiteral("找回密码"), nullptr);
    ui->Label_Set->setToolTip(QStringLiteral("设置"));
    ui->Label_Close->setToolTip(QStringLiteral("关闭"));
    // These defaults come before Restore, so a restored account can override the record-password
    // box.
    ui->label_CheckChirpaAccount->SetChecked(true);
    ui->label_CheckRecordPassWord->SetChecked(false);

    connect(ui->label_UserName, &QEditLabel::textChanged, this, &CKLLogInDlg::SlotUserNameChange);
    Restore();
}

CKLLogInDlg::~CKLLogInDlg()
{
    delete ui;
}

QRect CKLLogInDlg::VisibleRect() const
{
    // The title strip down to the banner's foot; the rest is transparent.
    return ui->Top_label->geometry().united(ui->Main_label->geometry());
}

void CKLLogInDlg::Restore()
{
    AppSettings& settings = AppSettings::instance();
    const bool loaded = settings.LoadAccount();
    const QString code = settings.ReadAccountCode();
    // A remembered account is used only when the file loads and its stored code equals this
    // machine's hardware address. Otherwise the fields stay empty.
    if (!loaded || code != MachineHardwareAddress())
        return;
    const QString name = settings.AccountName();
    ui->label_UserName->setText(name);
    ui->label_PassWord->setText(settings.Password());
    // The record box is ticked exactly when a non-empty name was remembered.
    ui->label_CheckRecordPassWord->SetChecked(!name.isEmpty());
}

int CKLLogInDlg::LogIn()
{
    const QString qsName = ui->label_UserName->text();
    const QString qsPassword = ui->label_PassWord->text();
    AppSettings& settings = AppSettings::instance();
    // The account type is written before validation, so even an attempt rejected for empty fields
    // changes it. Type 0 means the account checkbox is ticked, 1 means it is not.
    settings.SetAccountType(ui->label_CheckChirpaAccount->IsChecked() ? 0 : 1);
    // A new attempt: the last attempt's message no longer applies.
    ui->label_ErroTxt->clear();
    // Empty fields return NoReply without any request. The error text distinguishes this case from
    // a refused connection.
    if (qsName.isEmpty() || qsPassword.isEmpty()) {
        ui->label_ErroTxt->setText(QStringLiteral("用户名密码不能为空."));
        return KLApiClient::NoReply;
    }
    KLApiClient& api = KLApiClient::instance();
    // Off the GUI thread, so a slow service never freezes the dialog.
    const QByteArray name = qsName.toUtf8();
    const QByteArray password = qsPassword.toUtf8();
    // name and password are captured by value, while api is a reference to the client singleton.
    const int nResult = KLGui::RunBlocking([&api, name, password] { return api.GetToken(name, password); });
    if (nResult != 0) {
        m_bLoggedIn = false;
        // NoReply means no connection. Any other non-zero result is shown as a wrong name or
        // password.
        ui->label_ErroTxt->setText(nResult == KLApiClient::NoReply ? QStringLiteral("无法连接服务器.")
                                                                   : QStringLiteral("用户名或密码错误."));
        return nResult;
    }
    RemoteTreeCache::instance().SetAccount(qsName, qsPassword);
    settings.SetAccountName(qsName);
    settings.SetPassword(qsPassword);
    settings.SetUserId(QString::fromUtf8(api.Uid()));
    // Unticking the record box deletes any earlier saved account file, so the next start restores
    // nothing.
    if (ui->label_CheckRecordPassWord->IsChecked())
        settings.SaveAccount();
    else
        settings.RemoveAccountFile();
    m_bLoggedIn = true;
    return 0;
}

void CKLLogInDlg::OpenSettings()
{
    KLUserSetDlg dlg(ui->label_CheckRecordPassWord->IsChecked() ? 0 : 1);
    dlg.exec();
}

void CKLLogInDlg::SlotUserNameChange(QString qsUserName)
{
    const QString remembered = AppSettings::instance().AccountName();
    // The password is cleared when the typed text is not a prefix of the remembered name. With
    // "alice" remembered, "ali" keeps the password, but "bob" clears it and unticks the record
    // box. An empty field matches at 0 and keeps it.
    if (!remembered.isEmpty() && remembered.indexOf(qsUserName, 0, Qt::CaseSensitive) != 0) {
        ui->label_PassWord->setText(QString());
        ui->label_CheckRecordPassWord->SetChecked(false);
    }
}

void CKLLogInDlg::keyPressEvent(QKeyEvent* event)
{
    // Every key event is accepted here and none is passed to QDialog, so keys such as Escape get
    // no default dialog handling.
    event->accept();
    // Only Qt::Key_Return signs in; the keypad's Key_Enter does not.
    if (event->key() == Qt::Key_Return && LogIn() == 0) {
        accept();
        close();
    }
}

void CKLLogInDlg::showEvent(QShowEvent* event)
{
    event->accept();
    // Centred by what it draws, once: a position given by the caller or by
    // dragging stays.
    if (!event->spontaneous() && !testAttribute(Qt::WA_Moved))
        KLCentreVisible(this, VisibleRect());
    setFocus();
    activateWindow();
    setWindowState(Qt::WindowActive);
    // The focus policy is set before setFocus so the line edit accepts it.
    ui->label_UserName->LineEdit()->setFocusPolicy(Qt::WheelFocus);
    ui->label_UserName->LineEdit()->setFocus();
}

void CKLLogInDlg::mousePressEvent(QMouseEvent* event)
{
    m_drag.Press(event);
}

void CKLLogInDlg::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.Move(event);
}

void CKLLogInDlg::mouseReleaseEvent(QMouseEvent*)
{
    m_drag.Release();
}
