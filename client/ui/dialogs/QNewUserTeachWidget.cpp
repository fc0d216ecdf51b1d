/*
 * A frameless modal guide that switches a middle banner among three pictures. A 2 s timer steps
 * through indices 0, 1 and 2 and wraps back to 0, and hovering one of three caption labels shows
 * that label's picture at once. The close and quick-start labels both just close the dialog. The
 * window is dragged by pressing inside the top label's rectangle.
 */
#include "QNewUserTeachWidget.h"

#include <QIcon>
#include <QMouseEvent>
#include <QTimer>

#include "KLLook.h"
#include "ui_QNewUserTeachWidget.h"

// nPicture must be 0, 1 or 2, since the array is indexed without a check.
static QString BannerPicture(int nPicture)
{
    static const char* names[] = { "LitShow.png", "SynShow.png", "ResourceShow.png" };
    return QStringLiteral(":/KeldoPCLit/image/NewUserShow/") + QLatin1String(names[nPicture]);
}

QNewUserTeachWidget::QNewUserTeachWidget(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::QNewUserTeachWidget)
    , m_timer(new QTimer(this))
{
    KLInitResources();
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setWindowIcon(QIcon(QStringLiteral(":/KeldoPCLit/image/KeldoLogo.png")));
    const QString base = QStringLiteral(":/KeldoPCLit/image/NewUserShow/");
    ui->label_Close->SetPictures(base + "Close.png", base + "CloseHover.png", base + "ClosePress.png");
    ui->label_QucikStart->SetPictures(
        base + "QiuckStartNorMal.png", base + "QiuckStartHover.png", base + "QiuckStartPress.png");
    connect(ui->label_Close, &QBaseLabel::SigClicked, this, &QDialog::close);
    connect(ui->label_QucikStart, &QBaseLabel::SigClicked, this, &QDialog::close);
    for (QLabel* l : { ui->label_ShowSpace, ui->label_ShowSyn, ui->label_ShowResource }) {
        l->installEventFilter(this);
        l->setCursor(Qt::PointingHandCursor);
    }
    ShowBanner(0);
    connect(m_timer, &QTimer::timeout, this, &QNewUserTeachWidget::onAnimateTimerTimeout);
    m_timer->start(2000);
}

QNewUserTeachWidget::~QNewUserTeachWidget()
{
    delete ui;
}

void QNewUserTeachWidget::ShowBanner(int nPicture)
{
    ui->label_MidBaner->setPixmap(QPixmap(BannerPicture(nPicture)));
}

void QNewUserTeachWidget::onAnimateTimerTimeout()
{
    // This advances from m_nPicture, which hover never changes. After a hover, the next tick
    // continues from the timer's own position rather than from the hovered picture.
    m_nPicture = m_nPicture >= 2 ? 0 : m_nPicture + 1;
    ShowBanner(m_nPicture);
}

bool QNewUserTeachWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        if (watched == ui->label_ShowSpace)
            ShowBanner(0);
        else if (watched == ui->label_ShowSyn)
            ShowBanner(1);
        else if (watched == ui->label_ShowResource)
            ShowBanner(2);
    }
    return QDialog::eventFilter(watched, event);
}

void QNewUserTeachWidget::mousePressEvent(QMouseEvent* event)
{
    // Presses outside the top label start no drag; mouseReleaseEvent ends any drag.
    if (ui->label_Top->geometry().contains(event->pos())) {
        // Keeping the offset from the window origin to the cursor holds the grabbed point under
        // the cursor while moving.
        m_pressOffset = event->globalPos() - pos();
        m_bDragging = true;
    }
}

void QNewUserTeachWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bDragging)
        move(event->globalPos() - m_pressOffset);
}

void QNewUserTeachWidget::mouseReleaseEvent(QMouseEvent*)
{
    m_bDragging = false;
}
