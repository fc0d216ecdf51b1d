/*
 * Shows the about box as a frameless, translucent dialog with a picture close button. Its text
 * line carries the file version of the client executable found in the running program's folder.
 * Mouse press, move and release go straight to the KLWindowDrag member, which does the dragging.
 */
#include "KLAboutWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QIcon>

#include "KLLook.h"
#include "UpdateList.h"
#include "Utilities.h"
#include "ui_KLAboutWidget.h"

KLAboutWidget::KLAboutWidget(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::KLAboutWidget)
    , m_drag(this, QRect(0, 0, 320, 30))
{
    KLInitResources();
    ui->setupUi(this);
    // Assigning the flags rather than adding to them leaves only these two, so the system frame
    // and title bar are gone.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowIcon(QIcon(QStringLiteral(":/KeldoPCLit/image/KeldoLogo.png")));
    const QString base = QStringLiteral(":/KeldoPCLit/image/WelcomDlg/");
    ui->label_Close->SetPictures(base + "Close.png", base + "CloseHover.png", base + "ClosePress.png");
    connect(ui->label_Close, &QBaseLabel::SigClicked, this, &QDialog::close);
    // Raising puts these three labels above their siblings from the form in the stacking order, so
    // overlapping widgets cannot hide them.
    ui->label_Top->raise();
    ui->label_Process_Txt_2->raise();
    ui->label_Close->raise();
    ui->label_PubTxt->setText(QStringLiteral("柯朵轻版 个人网盘客户端 © 柯朵团队 保留所有权利\n版本:%1")
                                  .arg(FileVersionString(ClientExecutablePath())));
}

KLAboutWidget::~KLAboutWidget()
{
    delete ui;
}

QString KLAboutWidget::ClientExecutablePath()
{
    // The executable's file name comes from UpdateList and is joined to the running program's
    // folder, so the version shown is that file's, whichever program shows the box.
    return QDir(QCoreApplication::applicationDirPath()).filePath(UpdateList::ClientExeName());
}

void KLAboutWidget::mousePressEvent(QMouseEvent* event)
{
    m_drag.Press(event);
}

void KLAboutWidget::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.Move(event);
}

void KLAboutWidget::mouseReleaseEvent(QMouseEvent*)
{
    m_drag.Release();
}
