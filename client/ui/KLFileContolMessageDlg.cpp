/*
 * A frameless, translucent, modal message card of fixed size 409×289 whose text, icon and buttons
 * are set once in the constructor from the type. Only the card image (label_Back) is meant to be
 * seen, so the window is clipped to it, and on its first shows the card rather than the whole
 * window is centred over the parent. Mouse presses, moves and releases go to m_drag, which moves
 * the window while the press started in the top 409×25 strip.
 */
#include "KLFileContolMessageDlg.h"

#include <QKeyEvent>

#include "KLLook.h"
#include "KLPlacement.h"
#include "ui_KLFileContolMessageDlg.h"

KLFileContolMessageDlg::KLFileContolMessageDlg(QString qsText, int nType, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::KLFileContolMessageDlg)
    , m_text(std::move(qsText))
    , m_nType(nType)
    , m_drag(this, QRect(0, 0, 409, 25))
{
    KLInitResources();
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setFixedSize(409, 289);
    KLClipToVisible(this, ui->label_Back->geometry());
    ui->label_Message->setText(m_text);
    ui->label_OK->SetPictures(QStringLiteral(":/KeldoPCLit/image/MessageDlg/Ok.png"),
        QStringLiteral(":/KeldoPCLit/image/MessageDlg/OkHover.png"),
        QStringLiteral(":/KeldoPCLit/image/MessageDlg/OkPress.png"));
    ui->label_OK->SetControl(QStringLiteral("确定"), this);
    ui->label_Cancel->SetPictures(QStringLiteral(":/KeldoPCLit/image/MessageDlg/Cancel.png"),
        QStringLiteral(":/KeldoPCLit/image/MessageDlg/CancelHover.png"),
        QStringLiteral(":/KeldoPCLit/image/MessageDlg/CancelPress.png"));
    ui->label_Cancel->SetControl(QStringLiteral("取消"), this);
    // Type 1 hides 取消 and centres 确定 on the card with a shift of 10 px; for example, with a card
    // 400 wide and a button 80 wide, x = 200 − 40 + 10 = 170.
    if (m_nType == 1) {
        ui->label_Icon->setPixmap(QPixmap(QStringLiteral(":/KeldoPCLit/image/MessageDlg/Oh.png")));
        ui->label_Cancel->hide();
        ui->label_OK->move(ui->label_Back->width() / 2 - ui->label_OK->width() / 2 + 10, ui->label_OK->y());
    } else {
        // Every type other than 1 (0 and any other value) gets the asking icon and both buttons.
        ui->label_Icon->setPixmap(QPixmap(QStringLiteral(":/KeldoPCLit/image/MessageDlg/Ask.png")));
    }
}

KLFileContolMessageDlg::~KLFileContolMessageDlg()
{
    delete ui;
}

void KLFileContolMessageDlg::keyPressEvent(QKeyEvent* event)
{
    // Every key is accepted here and the base handler is never called, so neither Escape nor any
    // other key closes the dialog; only Return accepts it.
    event->accept();
    if (event->key() == Qt::Key_Return)
        accept();
}

void KLFileContolMessageDlg::showEvent(QShowEvent* event)
{
    // Read before the base call, so a position set by the caller with move() is kept rather than
    // overwritten by the centring.
    const bool bPlacedByCaller = testAttribute(Qt::WA_Moved);
    QDialog::showEvent(event);
    // The card fills only the upper part of the window: centre the card,
    // not the window, over the parent.
    if (!event->spontaneous() && !bPlacedByCaller) {
        KLCentreVisible(this, ui->label_Back->geometry());
        // Centring sets WA_Moved, so it is cleared again; otherwise the next show would treat the
        // centred position as one the caller chose.
        setAttribute(Qt::WA_Moved, false);
    }
}

void KLFileContolMessageDlg::mousePressEvent(QMouseEvent* event)
{
    m_drag.Press(event);
}

void KLFileContolMessageDlg::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.Move(event);
}

void KLFileContolMessageDlg::mouseReleaseEvent(QMouseEvent*)
{
    m_drag.Release();
}
