/*
 * Toolbar picture buttons. A fixed table maps each button name to four picture file names. The
 * constructor turns them into resource paths, sizes the button from its normal picture and shows
 * that picture. ShowLook picks a picture by the enabled flag and the look, and reloads only when
 * the path changes. A left press on an enabled button sends its name.
 */
#include "DragLabel.h"

#include <QHash>
#include <QMouseEvent>

namespace {
// The file names of one button's pictures, in the same order as m_pictures: 0 normal, 1 hover, 2
// pressed, 3 disabled.
struct Pictures {
    const char* normal;
    const char* hover;
    const char* pressed;
    const char* disabled;
};

const QHash<QString, Pictures>& PictureTable()
{
    // A function-local static, built once on first use and shared by every button afterwards.
    static const QHash<QString, Pictures> table {
        { QStringLiteral("向前"), { "Back.png", "BackHover.png", "BackSel.png", "BackUnable.png" } },
        { QStringLiteral("向后"), { "ComOn1.png", "ComOnHover.png", "ComOnSel.png", "FrontUnable.png" } },
        { QStringLiteral("刷新"), { "Fresh1.png", "FreshHover.png", "FreshPress.png", "FreshUnable.png" } },
        { QStringLiteral("上传"),
            { "UpLoad1.png", "UpLoadHover.png", "UpLoadPress.png", "UploadUnable.png" } },
        { QStringLiteral("下载"),
            { "DownLoad1.png", "DownLoadHover.png", "DownLoadPress.png", "DownLoadUnable.png" } },
        { QStringLiteral("删除"), { "Delete1.png", "DeleteHover.png", "DeleteSel.png", "DeleteUnable.png" } },
        { QStringLiteral("移动"), { "Move1.png", "MoveHover.png", "MovePress.png", "MoveUnable.png" } },
        { QStringLiteral("分享"), { "ShareBt.png", "ShareHover.png", "SharePress.png", "ShareUnable.png" } },
        { QStringLiteral("保存到柯朵"),
            { "SaveToKeldoToolBT.png", "SaveToKeldoHoverBT.png", "SaveToKeldoSelBT.png",
                "SaveToKeldoUnable.png" } },
        { QStringLiteral("还原"),
            { "ReBackBT.png", "ReBackHover.png", "ReBackPress.png", "ReBackUnable.png" } },
        { QStringLiteral("清空回收站"),
            { "ClearRecycle.png", "ClearRecycleHover.png", "ClearRecycleSel.png", "ClearUnable.png" } },
    };
    return table;
}

QString Resource(const char* name)
{
    // For example, "Back.png" becomes ":/KeldoPCLit/image/Back.png".
    return QStringLiteral(":/KeldoPCLit/image/") + QLatin1String(name);
}
} // namespace

DragLabel::DragLabel(const QString& qsName, QWidget* parent)
    : QBaseLabel(parent)
{
    SetControlName(qsName);
    setObjectName(qsName);
    setToolTip(qsName);
    setStyleSheet(QStringLiteral("QLabel{background: transparent; border:0px groove gray;padding:2px "
                                 "4px;border-radius:0px;border-left-width:0px;border-right-width:0px}"));
    // A name missing from the table leaves all four paths empty, so ShowLook never sets a pixmap
    // and the size stays unfixed.
    const auto it = PictureTable().constFind(qsName);
    if (it != PictureTable().constEnd()) {
        m_pictures[0] = Resource(it->normal);
        m_pictures[1] = Resource(it->hover);
        m_pictures[2] = Resource(it->pressed);
        m_pictures[3] = Resource(it->disabled);
        const QPixmap normal(m_pictures[0]);
        if (!normal.isNull())
            setFixedSize(normal.size() + QSize(8, 4));
    }
    ShowLook(Look::Normal);
}

void DragLabel::SetButtonEnabled(bool bEnabled)
{
    m_bEnabled = bEnabled;
    // Any state change returns the button to its normal look; when disabled, index 3 wins anyway.
    ShowLook(Look::Normal);
}

void DragLabel::ShowLook(Look look)
{
    // Disabled overrides every look. Otherwise Normal maps to 0, Hover to 1 and any other look to
    // 2; for example, enabled and hovered gives 1.
    const int index = !m_bEnabled ? 3 : look == Look::Normal ? 0 : look == Look::Hover ? 1 : 2;
    // An empty path means there is no picture to show. An equal path means it is already shown, so
    // repeated hover events do not reload the pixmap.
    if (m_pictures[index].isEmpty() || m_current == m_pictures[index])
        return;
    m_current = m_pictures[index];
    setPixmap(QPixmap(m_current));
}

void DragLabel::mousePressEvent(QMouseEvent* event)
{
    QBaseLabel::mousePressEvent(event);
    // The base handler always runs first; only the signal depends on the button and the enabled
    // flag.
    if (event->button() == Qt::LeftButton && m_bEnabled)
        emit SigPressed(ControlName());
}
