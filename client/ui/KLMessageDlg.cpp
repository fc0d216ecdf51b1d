/*
 * A frameless, translucent modal message box with one confirm button, whose title strip drags the
 * window. Setting the kind swaps the icon between the success and the error picture, and Return or
 * Space accepts the dialog like the button.
 */
#include "KLMessageDlg.h"

#include <QKeyEvent>

#include "KLLook.h"
#include "ui_KLMessageDlg.h"

KLMessageDlg::KLMessageDlg(QString qsText, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::KLMessageDlg)
    , m_text(std::move(qsText))
    , m_drag(this, QRect())
{
    KLInitResources();
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    // Presses outside the title label's rectangle do not move the window.
    m_drag.SetStrip(ui->label_top->geometry());
    ui->label_Message->setText(m_text);
    ui->label_OK->SetPictures(QStringLiteral(":/KeldoPCLit/image/shareDlg/Ok.png"), QString(),
        QStringLiteral(":/KeldoPCLit/image/shareDlg/OkPress.png"));
    ui->label_OK->SetControl(QStringLiteral("确定"), this);
    SetTitle(QStringLiteral("柯朵提示"));
    // The dialog starts as the success kind.
    SetKind(0);
}

KLMessageDlg::~KLMessageDlg()
{
    delete ui;
}

void KLMessageDlg::SetKind(int nKind)
{
    m_nKind = nKind;
    ui->label_Pic->setPixmap(
        QPixmap(nKind == 0 ? QStringLiteral(":/KeldoPCLit/image/shareDlg/OkIcon.png")
                           : QStringLiteral(":/KeldoPCLit/image/shareDlg/ErroIcon.png")));
}

void KLMessageDlg::SetTitle(const QString& qsTitle)
{
    setWindowTitle(qsTitle);
    ui->label_top->setText(qsTitle);
}

void KLMessageDlg::keyPressEvent(QKeyEvent* event)
{
    // Only unmodified keys are handled here; everything else, Escape included, goes to QDialog.
    if (event->modifiers() == Qt::NoModifier
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Space)) {
        event->accept();
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void KLMessageDlg::mousePressEvent(QMouseEvent* event)
{
    m_drag.Press(event);
}

void KLMessageDlg::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.Move(event);
}

void KLMessageDlg::mouseReleaseEvent(QMouseEvent*)
{
    m_drag.Release();
}
