/*
 * Builds a fixed-size, frameless share dialog for one file. A QTabWidget with its tab bar hidden
 * holds three pages: microblog status, e-mail addresses and link copy. Picture labels stand in for
 * the tabs and buttons; each passes its name to LabelPressed, which switches the page, shows that
 * page's action button or runs the action. The microblog and e-mail actions call the API client
 * through KLGui::RunBlocking; success closes the dialog and then shows a message box, and failure
 * writes into the error label. Dragging the top strip moves the window.
 */
#include "KLShareFileDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "AppSettings.h"
#include "AppUtils.h"
#include "KLApiClient.h"
#include "KLGuiSupport.h"
#include "KLMessageDlg.h"

namespace {

// The status limit in Weight units. The counter shows the remaining units halved, so the full
// allowance of 280 reads as 140.
constexpr int kLimit = 280;

QString Image(const QString& qsName)
{
    return QStringLiteral(":/KeldoPCLit/image/shareDlg/") + qsName;
}

struct LabelImages {
    const char* name;
    const char* normal;
    const char* hover;
    const char* pressed;
};

// Exact-name linear lookup. Names not in the table get nullptr, so their labels never change
// picture.
const LabelImages* ImagesOf(const QString& qsName)
{
    static const LabelImages table[] = {
        { "ShareToKeldoTab", "ShareToChirpaStatus.png", "ShareToChirpaMouseOver.png",
            "ShareToChirpaPress.png" },
        { "ShareWithEmailTab", "ShareWithEmailStatus.png", "ShareWithEmailMouseOver.png",
            "ShareWithEmailTabPress.png" },
        { "CopyUrlTab", "CopyTabStatus.png", "CopyTabOver.png", "CopyTabPress.png" },
        { "close", "Close.png", "Close2.png", "Close3.png" },
        { "ShareToKeldoBt", "Ok.png", "OkPress.png", "OkPress.png" },
        { "EmailSendBt", "Send.png", "SendEmailPress.png", "SendEmailPress.png" },
        { "CopyUrlBt", "Copy.png", "CopyPress.png", "CopyPress.png" },
    };
    for (const LabelImages& images : table) {
        if (qsName == QLatin1String(images.name))
            return &images;
    }
    return nullptr;
}

QString NowText()
{
    // Whole seconds since the Unix epoch, as decimal digits, so ComposedText differs from one
    // second to the next.
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

} // namespace

// ---------------------------------------------------------------- control label

KLShareFileContrlLabel::KLShareFileContrlLabel(const QString& qsName, KLShareFileDlg* dialog, QWidget* parent)
    : QLabel(parent)
    , m_name(qsName)
    , m_dialog(dialog)
{
    setObjectName(QString());
    setCursor(Qt::PointingHandCursor);
    // The picture is stretched to whatever geometry the dialog gives the label.
    setScaledContents(true);
    // Only names found in the table start with a picture.
    if (const LabelImages* images = ImagesOf(qsName))
        ShowImage(QLatin1String(images->normal));
}

void KLShareFileContrlLabel::ShowImage(const QString& qsImage)
{
    setPixmap(QPixmap(Image(qsImage)));
}

void KLShareFileContrlLabel::enterEvent(QEvent* event)
{
    QLabel::enterEvent(event);
    if (const LabelImages* images = ImagesOf(m_name))
        ShowImage(QLatin1String(images->hover));
}

// Leaving is the only way back to the normal picture: no release is handled, so the pressed
// picture stays until the pointer leaves.
void KLShareFileContrlLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    if (const LabelImages* images = ImagesOf(m_name))
        ShowImage(QLatin1String(images->normal));
}

void KLShareFileContrlLabel::mousePressEvent(QMouseEvent* event)
{
    // Accepting stops the press from reaching the dialog, so a press on the close label, which
    // lies inside the top strip, does not start a drag.
    event->accept();
    if (const LabelImages* images = ImagesOf(m_name))
        ShowImage(QLatin1String(images->pressed));
    if (m_dialog)
        m_dialog->LabelPressed(m_name);
}

// ---------------------------------------------------------------- hint text edit

KLTextEdit::KLTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
}

void KLTextEdit::SetHint(const QString& qsHint)
{
    m_hint = qsHint;
    // The hint replaces the content only while unfocused and either empty or still showing the old
    // hint, so typed text is never overwritten.
    if (!hasFocus() && (toPlainText().isEmpty() || m_bHint))
        PutHint();
}

void KLTextEdit::PutHint()
{
    m_bHint = true;
    setTextColor(QColor(192, 192, 192));
    setPlainText(m_hint);
}

void KLTextEdit::focusInEvent(QFocusEvent* event)
{
    // Gaining focus removes the hint and switches to black ink; real text is left as it is.
    if (m_bHint) {
        m_bHint = false;
        clear();
        setTextColor(Qt::black);
    }
    QTextEdit::focusInEvent(event);
}

void KLTextEdit::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    // The hint returns only when the edit is left empty; until focus comes back, toPlainText
    // returns the hint's lines.
    if (toPlainText().isEmpty())
        PutHint();
}

// ---------------------------------------------------------------- microblog page

QShareToChirpaWidget::QShareToChirpaWidget(const FileInfo& file, QWidget* parent)
    : QWidget(parent)
    , m_file(file)
    , m_edit(new QTextEdit(this))
    , m_counter(new QLabel(QStringLiteral("120"), this))
{
    m_edit->setObjectName(QStringLiteral("textEdit_ShareTxt"));
    m_edit->setContextMenuPolicy(Qt::NoContextMenu);
    m_edit->setAcceptRichText(false);
    m_counter->setObjectName(QStringLiteral("label"));
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->addWidget(m_edit);
    layout->addWidget(m_counter);
    // The constructor fills in the counter once before connecting the signal, which replaces the
    // placeholder "120".
    m_edit->setPlainText(QStringLiteral("通过@柯朵 分享文件\"%1\" ").arg(file.name));
    SlotTextChange();
    connect(m_edit, &QTextEdit::textChanged, this, &QShareToChirpaWidget::SlotTextChange);
}

int QShareToChirpaWidget::Weight(const QString& qsText)
{
    return int(WideCharWidthText(qsText).size());
}

QString QShareToChirpaWidget::ComposedText() const
{
    // There is no separator between the user's text and the link. For text "abc", link "L" and
    // time T, the result is "abcL/" followed by T.
    return m_edit->toPlainText() + m_file.shareLink + QStringLiteral("/") + NowText();
}

bool QShareToChirpaWidget::LengthAllowed() const
{
    // Unlike the counter, this weighs the text with its line breaks.
    return Weight(ComposedText()) <= kLimit;
}

void QShareToChirpaWidget::SlotTextChange()
{
    QString text = ComposedText();
    // Line breaks are removed only for the counter. SlotShareFileToChirpa weighs the full composed
    // text, so the send check can fail while the counter still shows room left.
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char('\r'));
    const int weight = Weight(text);
    // A weight of 290 shows "超过5", and 281 shows "超过1" because max raises the halved 0 to 1. A
    // weight of 200 shows 80.
    if (weight > kLimit)
        m_counter->setText(QStringLiteral("超过%1").arg(std::max(1, (weight - kLimit) / 2)));
    else
        m_counter->setText(QString::number((kLimit - weight) / 2));
}

// ---------------------------------------------------------------- e-mail page

KLShareWithEmailWidget::KLShareWithEmailWidget(KLShareFileDlg* dialog, QWidget* parent)
    : QWidget(parent)
    , m_dialog(dialog)
    , m_edit(new KLTextEdit(this))
{
    auto* label = new QLabel(QStringLiteral("Email地址"), this);
    label->setObjectName(QStringLiteral("label"));
    m_edit->setObjectName(QStringLiteral("textEdit_Emails"));
    m_edit->setAcceptRichText(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    // Every hint line starts with blanks, so none can pass for an address.
    m_edit->SetHint(QStringLiteral("  可同时发送给5个好友,每行一个地址\n  例如: friend@example.com\n"
                                   "        colleague@example.org"));
    // ClickFocus lets a click take focus away from the edit and onto the page, so the edit's
    // focus-out can restore its hint.
    setFocusPolicy(Qt::ClickFocus);
}

QStringList KLShareWithEmailWidget::Addresses() const
{
    std::set<QString> unique;
    for (const QString& line : m_edit->toPlainText().split(QLatin1Char('\n'))) {
        if (!line.isEmpty())
            unique.insert(line);
    }
    QStringList out;
    for (const QString& address : unique)
        out << address;
    return out;
}

void KLShareWithEmailWidget::mousePressEvent(QMouseEvent* event)
{
    // A left press outside the edit focuses the page. That takes focus from the edit, which brings
    // its hint back when the edit is empty.
    if (event->button() == Qt::LeftButton && !m_edit->geometry().contains(event->pos()))
        setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

// ---------------------------------------------------------------- copy page

KLShareUrlCopyWidget::KLShareUrlCopyWidget(const QString& qsLink, QWidget* parent)
    : QWidget(parent)
    , m_link(qsLink)
    , m_line(new QLineEdit(qsLink, this))
{
    auto* label = new QLabel(QStringLiteral("马上复制链接发送给啾啾,QQ,MSN好友吧"), this);
    label->setObjectName(QStringLiteral("label_2"));
    m_line->setObjectName(QStringLiteral("lineEdit"));
    m_line->setReadOnly(true);
    m_line->setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 16, 12, 16);
    layout->addWidget(label);
    layout->addWidget(m_line);
    layout->addStretch(1);
}

void KLShareUrlCopyWidget::SlotCopyUrlToClipboard()
{
    QApplication::clipboard()->setText(m_link);
}

// ---------------------------------------------------------------- dialog

KLShareFileDlg::KLShareFileDlg(const FileInfo& file, QWidget* parent)
    : QDialog(parent)
    , m_file(file)
    , m_tabs(new QTabWidget(this))
    , m_top(new QLabel(this))
    , m_error(new QLabel(this))
{
    setObjectName(QStringLiteral("KLShareFileDlg"));
    setFixedSize(529, 354);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowIcon(QIcon(QStringLiteral(":/KeldoPCLit/image/KeldoLogo.png")));
    setWindowTitle(QStringLiteral("分享"));
    setStyleSheet(QStringLiteral("QFrame{background: transparent; border: 0px solid white;}"));

    auto* back = new QLabel(this);
    back->setObjectName(QStringLiteral("label_back"));
    back->setGeometry(2, 31, 474, 242);
    back->setScaledContents(true);
    back->setPixmap(QPixmap(Image(QStringLiteral("Back.png"))));
    m_top->setObjectName(QStringLiteral("label_top"));
    m_top->setGeometry(2, 1, 474, 30);
    m_top->setScaledContents(true);
    m_top->setPixmap(QPixmap(QStringLiteral(":/KeldoPCLit/image/MoveAndDragUpload/Top.png")));
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("label_logo"));
    logo->setGeometry(17, 7, 18, 18);
    logo->setScaledContents(true);
    logo->setPixmap(QPixmap(QStringLiteral(":/KeldoPCLit/image/KeldoLogo.ico")));
    auto* caption = new QLabel(QStringLiteral("分享"), this);
    caption->setObjectName(QStringLiteral("label_logo_2"));
    caption->setGeometry(39, 8, 151, 18);
    caption->setStyleSheet(QStringLiteral("color:rgb(230,238,246)"));

    m_tabs->setObjectName(QStringLiteral("sharetabWidget"));
    m_tabs->setGeometry(30, 80, 421, 161);
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setStyleSheet(QStringLiteral("QTabWidget::tab-bar{height:0px;}QTabWidget::pane{border: 1px solid "
                                         "rgb(206,206,206);background-color:rgb(255,255,255)}"));
    // The hidden bar leaves page switching to the picture labels, through SelectPage.
    m_tabs->tabBar()->hide();
    m_chirpa = new QShareToChirpaWidget(m_file, m_tabs);
    m_email = new KLShareWithEmailWidget(this, m_tabs);
    m_copy = new KLShareUrlCopyWidget(m_file.shareLink, m_tabs);
    m_tabs->addTab(m_chirpa, QStringLiteral("分享到啾啾"));
    m_tabs->addTab(m_email, QStringLiteral("邮件分享"));
    m_tabs->addTab(m_copy, QStringLiteral("复制链接"));

    struct Placed {
        const char* object;
        const char* name;
        QRect geometry;
    };
    // The three action buttons share one rectangle, and SelectAction shows just one of them at a
    // time.
    const Placed placed[] = {
        { "label_ShareToChirpaTabBt", "ShareToKeldoTab", QRect(30, 51, 108, 30) },
        { "label_ShareWithEmailTabBt", "ShareWithEmailTab", QRect(138, 51, 108, 30) },
        { "label_CopyUrlBt", "CopyUrlTab", QRect(243, 51, 108, 30) },
        { "label_SendChirpa", "ShareToKeldoBt", QRect(360, 230, 80, 32) },
        { "label_EmailSend", "EmailSendBt", QRect(360, 230, 80, 32) },
        { "label_CopyUrl", "CopyUrlBt", QRect(360, 230, 80, 32) },
        { "label_Close", "close", QRect(429, 4, 40, 27) },
    };
    QList<KLShareFileContrlLabel*> labels;
    for (const Placed& p : placed) {
        auto* label = new KLShareFileContrlLabel(QLatin1String(p.name), this, this);
        label->setObjectName(QLatin1String(p.object));
        label->setGeometry(p.geometry);
        labels << label;
    }
    // These indices follow the order of placed[], so reordering that table changes which labels
    // become the action buttons.
    m_sendChirpa = labels[3];
    m_sendEmail = labels[4];
    m_copyUrl = labels[5];

    m_error->setObjectName(QStringLiteral("label_ErroMsg"));
    m_error->setGeometry(35, 238, 261, 21);
    m_error->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    // The background labels were made after the pages: bring the pages forward.
    m_tabs->raise();
    // Raising in this order puts the labels over the error label, and the error label over the tab
    // pane, whose lower edge both overlap.
    m_error->raise();
    for (KLShareFileContrlLabel* label : labels)
        label->raise();

    // The dialog opens on the microblog page with its send button.
    SelectPage(0);
    SelectAction(QStringLiteral("确定"));
}

int KLShareFileDlg::CurrentPage() const
{
    return m_tabs->currentIndex();
}

void KLShareFileDlg::SelectPage(int nIndex)
{
    m_tabs->setCurrentIndex(nIndex);
}

void KLShareFileDlg::SelectAction(const QString& qsWord)
{
    m_sendChirpa->setVisible(qsWord == QStringLiteral("确定"));
    m_sendEmail->setVisible(qsWord == QStringLiteral("发送"));
    m_copyUrl->setVisible(qsWord != QStringLiteral("确定") && qsWord != QStringLiteral("发送"));
    // Any page switch clears an error or copy notice left from another page.
    m_error->clear();
}

void KLShareFileDlg::LabelPressed(const QString& qsName)
{
    if (qsName == QStringLiteral("ShareToKeldoTab")) {
        SelectPage(0);
        SelectAction(QStringLiteral("确定"));
    } else if (qsName == QStringLiteral("ShareWithEmailTab")) {
        SelectPage(1);
        // Focus goes to the page rather than the edit, so the address hint stays until the user
        // clicks into the edit.
        m_email->setFocus(Qt::MouseFocusReason);
        SelectAction(QStringLiteral("发送"));
    } else if (qsName == QStringLiteral("CopyUrlTab")) {
        SelectPage(2);
        SelectAction(QStringLiteral("复制"));
    } else if (qsName == QStringLiteral("close")) {
        reject();
    } else if (qsName == QStringLiteral("ShareToKeldoBt")) {
        SlotShareFileToChirpa();
    } else if (qsName == QStringLiteral("EmailSendBt")) {
        SlotShareWithEmail();
    } else if (qsName == QStringLiteral("CopyUrlBt")) {
        CopyLink();
    }
}

void KLShareFileDlg::ShowError(const QString& qsText)
{
    // The red colour is set again each time because CopyLink turns the same label blue.
    m_error->setStyleSheet(QStringLiteral("color:rgb(255,0,0)"));
    m_error->setText(qsText);
}

void KLShareFileDlg::Succeed(const QString& qsText)
{
    // The owner is taken before accept() hides the dialog. If the dialog runs under exec(), that
    // call returns only after the box is closed.
    QWidget* owner = parentWidget();
    accept();
    KLMessageDlg box(qsText, owner);
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.exec();
}

void KLShareFileDlg::SlotShareFileToChirpa()
{
    // The account and password are read when sending, not when the dialog opens.
    const QString account = AppSettings::instance().AccountName();
    const QString password = AppSettings::instance().Password();
    const QString text = m_chirpa->ComposedText();
    // This check weighs the composed text with its line breaks, the same way LengthAllowed does.
    if (QShareToChirpaWidget::Weight(text) > kLimit) {
        ShowError(QStringLiteral("文件不能分享到啾啾,字数超过限制!"));
        return;
    }
    // The lambda captures copies and RunBlocking returns its result. 0 means success, 403 and 400
    // get messages, and any other result leaves the dialog unchanged.
    const int result = KLGui::RunBlocking(
        [account, password, text] { return KLApiClient::instance().UpdateStatus(account, password, text); });
    if (result == 0)
        Succeed(QStringLiteral("文件已成功分享到啾啾!"));
    else if (result == 403)
        ShowError(QStringLiteral("文件不能分享到啾啾,不是啾啾用户!"));
    else if (result == 400)
        ShowError(QStringLiteral("文件不能分享到啾啾,字数超过限制!"));
}

void KLShareFileDlg::SlotShareWithEmail()
{
    const QStringList addresses = m_email->Addresses();
    // Nothing is entered: no call and no message.
    if (addresses.isEmpty())
        return;
    // More than five distinct lines stop the whole send, and no mail goes out.
    if (addresses.size() > 5) {
        m_error->setText(QStringLiteral("最多能分享到5个邮箱地址"));
        return;
    }
    bool bAllValid = true;
    const QString fileId = m_file.id;
    for (const QString& address : addresses) {
        if (!IsValidEmail(address)) {
            bAllValid = false;
            continue;
        }
        // The call's result is not read, so success only means that every address passed
        // IsValidEmail.
        KLGui::RunBlocking(
            [fileId, address] { return KLApiClient::instance().EmailShareFile(fileId, address); });
    }
    if (bAllValid)
        Succeed(QStringLiteral("文件通过邮件分享成功!"));
    else
        ShowError(QStringLiteral("email地址格式错误."));
}

void KLShareFileDlg::CopyLink()
{
    m_copy->SlotCopyUrlToClipboard();
    // The copy notice reuses the error label, in blue.
    m_error->setStyleSheet(QStringLiteral("color:rgb(38,97,221)"));
    m_error->setText(QStringLiteral("已复制到剪贴板，直接ctrl+v粘贴给好友吧！"));
}

void KLShareFileDlg::mousePressEvent(QMouseEvent* event)
{
    // Only a press inside the top strip starts a drag. For a window at (100,100) and a press at
    // global (150,110), the offset is (50,10); moving the pointer to (300,200) puts the window at
    // (250,190).
    if (event->button() == Qt::LeftButton && m_top->geometry().contains(event->pos())) {
        m_bPressed = true;
        m_pressOffset = event->globalPos() - pos();
    }
    QDialog::mousePressEvent(event);
}

void KLShareFileDlg::mouseMoveEvent(QMouseEvent* event)
{
    // The buttons() test stops a move with the left button up from dragging, even if a release was
    // missed.
    if (m_bPressed && (event->buttons() & Qt::LeftButton))
        move(event->globalPos() - m_pressOffset);
    QDialog::mouseMoveEvent(event);
}

void KLShareFileDlg::mouseReleaseEvent(QMouseEvent* event)
{
    // Any release, from any button, ends the drag.
    m_bPressed = false;
    QDialog::mouseReleaseEvent(event);
}
