// Renders every picture of the client under "<out>/image/...", writes the
// resource list "<out>/keldo_images.qrc" (prefix "/KeldoPCLit"), the
// installed extension table "iconXml/FileExt.xml" (GBK) and the desktop logo
// in the hicolor theme ("<icons>/hicolor/NxN/apps/keldo-lite.png" and
// "scalable/apps/keldo-lite.svg").
//
//   keldo_imagegen --out DIR --fileext FILE --icons DIR [--silk DIR]
//
// Every picture also gets its partner "name@2x.ext" at twice the size, which
// Qt picks on a screen scaled to 200 %.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QSet>
#include <QSvgGenerator>
#include <QTextCodec>
#include <QTextStream>
#include <cstdio>
#include <functional>

#include "FileExtTable.h"
#include "Painter.h"

using namespace Look;

namespace {

// Collects every picture under one output root, remembers each saved name in the order it was
// written, and tracks whether every save worked, so that WriteQrc can list them all afterwards.
class Output {
public:
    // The root is used as given; "/image/" and the picture name are appended to it for each file,
    // and "/keldo_images.qrc" for the resource list.
    explicit Output(const QString& qsRoot)
        : m_root(qsRoot)
    {
    }

    // A picture made elsewhere (the Silk icons come at one size only): its
    // partner repeats each pixel rather than blurring it.
    void Save(const QString& qsName, const QImage& img, const char* format = "PNG")
    {
        // The 1x file is written first, then the 2x partner under the "@2x" name from AtTwo; both
        // names end up in the resource list.
        SaveOne(qsName, img, format);
        // FastTransformation picks the nearest pixel, so a 16x16 icon becomes 32x32 with every
        // pixel doubled into a 2x2 block instead of being smoothed.
        SaveOne(
            AtTwo(qsName), img.scaled(img.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation), format);
    }

    // Renders the same drawing twice, at 1x and 2x. The callback always draws in logical units (w
    // by h), and the painter's scale turns those units into device pixels. The callback must be
    // able to run twice with the same result, because it is called once per scale.
    void Draw(const QString& qsName, int w, int h, const std::function<void(QPainter&)>& fn)
    {
        // Scale 1 gives the plain picture; scale 2 gives the "@2x" partner. For example, 40x27
        // becomes 80x54 device pixels.
        for (int scale : { 1, 2 }) {
            // Each pass starts from a fresh image from Blank at the device size, so nothing
            // carries over from the 1x pass into the 2x one.
            QImage img = Blank(w * scale, h * scale);
            {
                // The painter lives only inside this block. It is destroyed, and the drawing
                // finished, before the image is saved below.
                QPainter p(&img);
                // Scaling the painter rather than the coordinates lets every rectangle in the
                // callbacks stay in 1x units. Pen widths scale with it too, so a 1.6 px glyph pen
                // becomes 3.2 device pixels at 2x.
                p.scale(scale, scale);
                fn(p);
            }
            // Only PNG is written here, even for names ending in ".ico" or ".PNG". The name's
            // extension does not choose the format.
            SaveOne(scale == 1 ? qsName : AtTwo(qsName), img, "PNG");
        }
    }

    static QString AtTwo(const QString& qsName)
    {
        QString name = qsName;
        // lastIndexOf returns -1 when there is no dot; the next line maps that case to the end of
        // the string.
        const int dot = name.lastIndexOf('.');
        return name.insert(dot < 0 ? name.size() : dot, QStringLiteral("@2x"));
    }

    // Writes a Qt resource collection listing every saved name. The entries are relative paths
    // ("image/...") because the .qrc file sits in the output root next to the "image" folder.
    bool WriteQrc() const
    {
        // The file is truncated and rewritten on each run, so the list reflects only the pictures
        // saved by this run.
        QFile f(m_root + "/keldo_images.qrc");
        // A failure to open the .qrc is the only case where this returns false for its own reason;
        // otherwise the result is the accumulated save status.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QTextStream ts(&f);
        ts << "<RCC>\n  <qresource prefix=\"/KeldoPCLit\">\n";
        // The names keep the order in which SaveOne was called: each 1x name is followed by its
        // "@2x" partner.
        for (const QString& n : m_names)
            ts << "    <file>image/" << n << "</file>\n";
        ts << "  </qresource>\n</RCC>\n";
        // Returns m_ok, which is false if any earlier picture failed to save, even though the list
        // itself was written.
        return m_ok;
    }

    // The running save status, without writing anything.
    bool ok() const { return m_ok; }

private:
    // Every picture write goes through here. It creates the parent folder first, then saves, and
    // records the name whether or not the save succeeded.
    void SaveOne(const QString& qsName, const QImage& img, const char* format)
    {
        const QString path = m_root + "/image/" + qsName;
        // mkpath creates any missing folders for nested names such as "mainWindow/Top.png"; it
        // does nothing harmful when the folder already exists.
        QDir().mkpath(QFileInfo(path).path());
        // On failure the path is reported on stderr and the shared status is cleared, but
        // rendering continues so that all failures get listed.
        if (!img.save(path, format)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            m_ok = false;
        }
        // The name is recorded even when the save failed, so the resource list still names every
        // expected picture.
        m_names << qsName;
    }

    // Output root given on the command line; every path is built by plain string concatenation
    // onto it.
    QString m_root;
    // Relative picture names, including "@2x" partners, in save order; WriteQrc reads them.
    QStringList m_names;
    // Starts true and only ever goes from true to false, in SaveOne.
    bool m_ok = true;
};

// The order here (normal, hover, pressed, disabled) must match the order of the four file names in
// RenderToolbar's Tool entries, which are indexed in parallel.
const State kStates[] = { State::Normal, State::Hover, State::Pressed, State::Disabled };

// Title-bar button: glyph over a state backdrop, on a transparent picture so
// that it sits on whichever strip it is placed.
void StripButton(Output& out, const QString& qsName, int w, int h, Glyph g, State s, bool bDanger = false)
{
    // The lambda captures by reference. That is valid because Draw calls it straight away, once
    // per scale, before StripButton returns.
    out.Draw(qsName, w, h, [&](QPainter& p) {
        // The backdrop covers the whole picture. Its look for each state, and for the close
        // button's bDanger variant, comes from PaintStripButtonBack.
        PaintStripButtonBack(p, QRectF(0, 0, w, h), s, bDanger);
        // The glyph box is a fraction of the shorter side. In a 40x27 button the gear gets 27 ×
        // 0.56 = 15.12 px and other glyphs get 27 × 0.40 = 10.8 px.
        const qreal gs = qMin(w, h) * (g == Glyph::Gear ? 0.56 : 0.40);
        // This centres the square box. For 40x27 with gs = 10.8, the box starts at (14.6, 8.1).
        const QRectF box(w / 2.0 - gs / 2, h / 2.0 - gs / 2, gs, gs);
        // A pressed button draws its glyph in a slightly dimmer tone than the title text colour
        // used for the other states.
        PaintGlyph(p, g, box, s == State::Pressed ? QColor(214, 226, 242) : kTitleText, 1.6);
    });
}

// Draws a strip of w by h. With a non-empty title it adds a 16 px logo and left-aligned title
// text; an empty title leaves the strip bare.
void StripWithLogo(QPainter& p, int w, int h, const QString& qsTitle)
{
    PaintStrip(p, QRectF(0, 0, w, h));
    if (!qsTitle.isEmpty()) {
        // The logo is centred vertically. With h = 26 its top is at (26 − 16) / 2 = 5.
        PaintLogo(p, QRectF(8, (h - 16) / 2.0, 16, 16));
        // The text starts at x 30, just past the logo's right edge at 24, and runs to the right
        // edge of the strip.
        PaintText(
            p, QRectF(30, 0, w - 30, h), qsTitle, kTitleText, 12, false, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// Decorative backdrop of banners: soft blue gradient with drifting clouds.
void SkyBackdrop(QPainter& p, const QRectF& r, bool bRoundTop)
{
    // save and restore undo the antialiasing hint, brush, pen and clip set below, so the caller's
    // painter is left as it was.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(106, 164, 232));
    g.setColorAt(1, QColor(64, 118, 196));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    if (bRoundTop)
        p.drawRoundedRect(r, 4, 4);
    else
        p.drawRect(r);
    // The clip keeps the clouds inside r. The third cloud starts above the top (r.top() − 0.25·h),
    // and the first two can run past the right edge.
    p.setClipRect(r);
    // Each cloud is white at low alpha (38, then 24), so the gradient shows through.
    p.setBrush(QColor(255, 255, 255, 38));
    // Cloud sizes and positions scale with the height. For a 364x59 banner the first cloud is at x
    // ≈ 240.1, y ≈ 10.6, size ≈ 94.4x53.1.
    p.drawPath(CloudPath(QRectF(
        r.right() - r.height() * 2.1, r.top() + r.height() * 0.18, r.height() * 1.6, r.height() * 0.9)));
    p.setBrush(QColor(255, 255, 255, 24));
    p.drawPath(CloudPath(QRectF(
        r.right() - r.height() * 1.0, r.top() + r.height() * 0.50, r.height() * 1.2, r.height() * 0.7)));
    // This third cloud is placed relative to the width (38 % across) but sized relative to the
    // height, and it reuses the 24-alpha brush set just above.
    p.drawPath(CloudPath(QRectF(
        r.left() + r.width() * 0.38, r.top() - r.height() * 0.25, r.height() * 1.1, r.height() * 0.6)));
    p.restore();
}

// Renders the product logos and the loose single icons that are not tied to one dialog.
void RenderLogos(Output& out)
{
    // Each picture's drawing rectangle equals its logical size, so PaintLogo fills the whole
    // picture.
    out.Draw("KeldoLogo.png", 64, 64, [](QPainter& p) { PaintLogo(p, QRectF(0, 0, 64, 64)); });
    // Qt reads these by content: PNG data under the names the forms use.
    out.Draw("KeldoLogo.ico", 18, 18, [](QPainter& p) { PaintLogo(p, QRectF(0, 0, 18, 18)); });
    // Same logo at 32 px; the 2x partner is drawn afresh at 64 px rather than scaled up.
    out.Draw("RightBottomlogo.png", 32, 32, [](QPainter& p) { PaintLogo(p, QRectF(0, 0, 32, 32)); });
    // Two half-width glyphs sit side by side, 8 px each, with an up arrow on the left and a down
    // arrow on the right, in two slightly darkened accent tones.
    out.Draw("upLoading.ico", 16, 16, [](QPainter& p) {
        PaintGlyph(p, Glyph::Upload, QRectF(0, 1, 8, 14), kAccent.darker(120), 1.6);
        PaintGlyph(p, Glyph::Download, QRectF(8, 1, 8, 14), kAccentLight.darker(120), 1.6);
    });
    // Placeholder avatar: a rounded square, a circle for the head, and the upper half of an
    // ellipse for the shoulders.
    out.Draw("DefaultUserPhoto.png", 51, 51, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 51);
        g.setColorAt(0, QColor(226, 236, 250));
        g.setColorAt(1, QColor(196, 214, 240));
        p.setPen(QPen(kBorder, 1));
        p.setBrush(g);
        // The 0.5 offsets put the 1 px border lines on pixel centres so they stay sharp; the same
        // pattern appears throughout.
        p.drawRoundedRect(QRectF(0.5, 0.5, 50, 50), 6, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(128, 160, 210));
        p.drawEllipse(QRectF(17, 9, 17, 17));
        // Chord angles are in sixteenths of a degree, so 0 to 180 × 16 is the top half. The
        // ellipse runs to y 63, past the 51 px picture, and the lower part is cut off by the image
        // edge.
        p.drawChord(QRectF(8, 29, 35, 34), 0, 180 * 16);
    });
    out.Draw("folder_yellow.png", 32, 32, [](QPainter& p) { PaintFolder(p, QRectF(0, 0, 32, 32)); });
    // A large orange flame with a smaller yellow flame drawn over its lower middle.
    out.Draw("HotFilesIcon.png", 20, 20, [](QPainter& p) {
        PaintGlyph(p, Glyph::Flame, QRectF(2, 1, 16, 18), QColor(240, 120, 50), 1.5);
        PaintGlyph(p, Glyph::Flame, QRectF(6, 8, 8, 10), QColor(255, 206, 90), 1.0);
    });
    out.Draw("RacycleIcon.png", 20, 20,
        [](QPainter& p) { PaintGlyph(p, Glyph::Trash, QRectF(2, 2, 16, 16), QColor(90, 118, 160), 1.5); });
    // Branch arrows of the trees: DropOpen = can be opened, DropDown = opened.
    out.Draw("DropOpen.PNG", 9, 9, [](QPainter& p) {
        // The triangle fills the whole 9x9 picture with a 1 px pen.
        PaintGlyph(p, Glyph::TriangleRight, QRectF(0, 0, 9, 9), QColor(110, 130, 160), 1);
    });
    out.Draw("DropDown.png", 9, 9,
        [](QPainter& p) { PaintGlyph(p, Glyph::TriangleDown, QRectF(0, 0, 9, 9), QColor(70, 110, 180), 1); });
}

// Renders four state pictures for each toolbar tool: a glyph on the left and the label on the
// right, with a rounded backdrop only for hover and pressed.
void RenderToolbar(Output& out)
{
    struct Tool {
        QString text;
        Glyph glyph;
        // Indexed in parallel with kStates, so the order here must stay normal, hover, pressed,
        // disabled.
        QString names[4]; // normal, hover, pressed, disabled
    };
    const Tool tools[] = {
        { "向前", Glyph::ArrowLeft, { "Back.png", "BackHover.png", "BackSel.png", "BackUnable.png" } },
        { "向后", Glyph::ArrowRight, { "ComOn1.png", "ComOnHover.png", "ComOnSel.png", "FrontUnable.png" } },
        { "刷新", Glyph::Refresh, { "Fresh1.png", "FreshHover.png", "FreshPress.png", "FreshUnable.png" } },
        { "上传", Glyph::Upload,
            { "UpLoad1.png", "UpLoadHover.png", "UpLoadPress.png", "UploadUnable.png" } },
        { "下载", Glyph::Download,
            { "DownLoad1.png", "DownLoadHover.png", "DownLoadPress.png", "DownLoadUnable.png" } },
        { "删除", Glyph::Trash, { "Delete1.png", "DeleteHover.png", "DeleteSel.png", "DeleteUnable.png" } },
        { "移动", Glyph::Move, { "Move1.png", "MoveHover.png", "MovePress.png", "MoveUnable.png" } },
        { "分享", Glyph::Share, { "ShareBt.png", "ShareHover.png", "SharePress.png", "ShareUnable.png" } },
        { "保存到柯朵", Glyph::Save,
            { "SaveToKeldoToolBT.png", "SaveToKeldoHoverBT.png", "SaveToKeldoSelBT.png",
                "SaveToKeldoUnable.png" } },
        { "还原", Glyph::Undo, { "ReBackBT.png", "ReBackHover.png", "ReBackPress.png", "ReBackUnable.png" } },
        { "清空回收站", Glyph::ClearBin,
            { "ClearRecycle.png", "ClearRecycleHover.png", "ClearRecycleSel.png", "ClearUnable.png" } },
    };
    // Each tool gives four Draw calls, and with the 2x partners eight files.
    for (const Tool& t : tools) {
        const int textPx = 12;
        // Labels longer than two characters get the wide picture. A two-character label gets 68
        // px; a five-character one gets 104 px. The height is always 28.
        const int w = t.text.size() > 2 ? 104 : 68, h = 28;
        for (int i = 0; i < 4; ++i) {
            const State s = kStates[i];
            // Captures s, t, w and h by reference. That is fine because Draw runs the callback
            // before the loop moves on.
            out.Draw(t.names[i], w, h, [&](QPainter& p) {
                p.setRenderHint(QPainter::Antialiasing);
                // Normal and disabled pictures have no backdrop and stay transparent behind the
                // glyph and text.
                if (s == State::Hover || s == State::Pressed) {
                    p.setPen(QPen(s == State::Hover ? kAccentLight : kAccent.darker(115), 1));
                    p.setBrush(s == State::Hover ? QColor(225, 238, 252) : QColor(196, 220, 246));
                    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
                }
                const QColor ink = s == State::Disabled ? kDisabled
                    : s == State::Pressed               ? QColor(30, 78, 150)
                                                        : QColor(52, 96, 164);
                // The pressed state moves the glyph and label down by 1 px, giving a pushed-in
                // look.
                const qreal dy = s == State::Pressed ? 1 : 0;
                // The glyph box is 14x14 at x 9. At y 7 it is centred in the 28 px height.
                PaintGlyph(p, t.glyph, QRectF(9, 7 + dy, 14, 14), ink, 1.6);
                // The text area starts at x 27, right of the glyph, and keeps a 4 px right margin
                // (w − 31).
                PaintText(p, QRectF(27, dy, w - 31, h), t.text, s == State::Disabled ? kDisabled : kInk,
                    textPx, false, Qt::AlignLeft | Qt::AlignVCenter);
            });
        }
    }
}

// Renders the login window pieces: strip, banner, body, input field, title buttons and the four
// states of the main button.
void RenderLog(Output& out)
{
    out.Draw("log/Top.png", 364, 30, [](QPainter& p) { PaintStrip(p, QRectF(0, 0, 364, 30)); });
    out.Draw("log/Banner.png", 364, 59, [](QPainter& p) {
        // false gives square corners; the strip drawn as a separate picture sits above the banner.
        SkyBackdrop(p, QRectF(0, 0, 364, 59), false);
        PaintLogo(p, QRectF(22, 11, 36, 36));
        // Two lines of text start at x 68, right of the 36 px logo that begins at x 22.
        PaintText(
            p, QRectF(68, 8, 200, 26), "柯朵轻版", Qt::white, 20, true, Qt::AlignLeft | Qt::AlignVCenter);
        PaintText(p, QRectF(68, 33, 260, 18), "轻松存储  随处同步", QColor(226, 238, 252), 12, false,
            Qt::AlignLeft | Qt::AlignVCenter);
    });
    // PaintBody is called with its default of rounded bottom corners only, so it joins the
    // pictures above it.
    out.Draw("log/MainBanner.png", 364, 177, [](QPainter& p) { PaintBody(p, QRectF(0, 0, 364, 177)); });
    out.Draw("log/InputEdit.png", 161, 27, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kBorder, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(0.5, 0.5, 160, 26), 3, 3);
        p.setPen(QPen(QColor(230, 236, 246), 1));
        // A faint line one pixel inside the top border, a soft highlight along the top of the
        // field.
        p.drawLine(QPointF(3, 2), QPointF(158, 2));
    });
    // Gear buttons use the plain backdrop; the close buttons below pass bDanger = true.
    StripButton(out, "log/SetBt.png", 40, 27, Glyph::Gear, State::Normal);
    StripButton(out, "log/SetMouseOver.png", 40, 27, Glyph::Gear, State::Hover);
    StripButton(out, "log/SetMousePress.png", 40, 27, Glyph::Gear, State::Pressed);
    StripButton(out, "log/Close.png", 40, 27, Glyph::Close, State::Normal, true);
    StripButton(out, "log/CloseMouseOver.png", 40, 27, Glyph::Close, State::Hover, true);
    StripButton(out, "log/PressClose.png", 40, 27, Glyph::Close, State::Pressed, true);
    out.Draw(
        "log/buttonBk.png", 82, 28, [](QPainter& p) { PaintButton(p, QRectF(0, 0, 82, 28), State::Normal); });
    out.Draw("log/buttonMsOver.png", 82, 28,
        [](QPainter& p) { PaintButton(p, QRectF(0, 0, 82, 28), State::Hover); });
    out.Draw("log/buttonPress.png", 82, 28,
        [](QPainter& p) { PaintButton(p, QRectF(0, 0, 82, 28), State::Pressed); });
    out.Draw("log/buttonUnable.png", 82, 28,
        [](QPainter& p) { PaintButton(p, QRectF(0, 0, 82, 28), State::Disabled); });
}

// Renders the confirmation box background, its two badges, the OK and Cancel buttons in three
// states, and the separate pieces of the plain message box.
void RenderMessageDlg(Output& out)
{
    // Confirmation box background: strip with the caption, body below.
    out.Draw("MessageDlg/MessageBk.png", 380, 190, [](QPainter& p) {
        // The strip is 26 px high and the body starts at y 26, so 26 + 164 fills the 190 px
        // picture exactly.
        StripWithLogo(p, 380, 26, "柯朵提示");
        PaintBody(p, QRectF(0, 26, 380, 164));
    });
    out.Draw("MessageDlg/Ask.png", 44, 44, [](QPainter& p) {
        PaintBadge(p, QRectF(0, 0, 44, 44), QColor(124, 186, 242), QColor(70, 128, 204), Glyph::Question);
    });
    out.Draw("MessageDlg/Oh.png", 44, 44, [](QPainter& p) {
        PaintBadge(p, QRectF(0, 0, 44, 44), QColor(255, 198, 96), QColor(236, 146, 40), Glyph::Exclaim);
    });
    // No disabled variants are drawn for these buttons.
    for (State s : { State::Normal, State::Hover, State::Pressed }) {
        // Maps the state to the name suffix: "" for normal, "Hover", or "Press". For example,
        // "MessageDlg/CancelPress.png".
        const QString suffix = s == State::Normal ? "" : s == State::Hover ? "Hover" : "Press";
        // s is captured by value; the text label comes from PaintButton's own centring.
        out.Draw("MessageDlg/Ok" + suffix + ".png", 72, 26,
            [s](QPainter& p) { PaintButton(p, QRectF(0, 0, 72, 26), s, "确定"); });
        out.Draw("MessageDlg/Cancel" + suffix + ".png", 72, 26,
            [s](QPainter& p) { PaintLightButton(p, QRectF(0, 0, 72, 26), s, "取消"); });
    }
    // Message box: separate strip and a stretchable body (border 5 px).
    out.Draw("MessageDlg/Top.png", 300, 30, [](QPainter& p) { PaintStrip(p, QRectF(0, 0, 300, 30)); });
    // A plain body with no strip; the strip is the separate 30 px "Top.png" above.
    out.Draw(
        "MessageDlg/BackGround.png", 300, 150, [](QPainter& p) { PaintBody(p, QRectF(0, 0, 300, 150)); });
}

// Renders the share dialog: three action buttons (normal and pressed only), result badges, close
// buttons, three tabs in three states, and the background.
void RenderShareDlg(Output& out)
{
    const struct {
        QString normal, pressed, text;
    } buttons[] = { { "Ok.png", "OkPress.png", "确定" }, { "Send.png", "SendEmailPress.png", "发送" },
        { "Copy.png", "CopyPress.png", "复制" } };
    // The normal and pressed pictures share a text and use a 14 px font, larger than the default
    // 13.
    for (const auto& b : buttons) {
        out.Draw("shareDlg/" + b.normal, 80, 32,
            [&](QPainter& p) { PaintButton(p, QRectF(0, 0, 80, 32), State::Normal, b.text, 14); });
        out.Draw("shareDlg/" + b.pressed, 80, 32,
            [&](QPainter& p) { PaintButton(p, QRectF(0, 0, 80, 32), State::Pressed, b.text, 14); });
    }
    out.Draw("shareDlg/OkIcon.png", 40, 40, [](QPainter& p) {
        PaintBadge(p, QRectF(0, 0, 40, 40), QColor(126, 208, 120), QColor(66, 160, 72), Glyph::Check);
    });
    out.Draw("shareDlg/ErroIcon.png", 40, 40, [](QPainter& p) {
        PaintBadge(p, QRectF(0, 0, 40, 40), QColor(244, 120, 110), QColor(206, 62, 56), Glyph::Cross);
    });
    // Close buttons here are named "Close", "Close2" and "Close3" for normal, hover and pressed,
    // in that order.
    StripButton(out, "shareDlg/Close.png", 40, 27, Glyph::Close, State::Normal, true);
    StripButton(out, "shareDlg/Close2.png", 40, 27, Glyph::Close, State::Hover, true);
    StripButton(out, "shareDlg/Close3.png", 40, 27, Glyph::Close, State::Pressed, true);
    // Tabs: "Status" is the resting picture, "MouseOver"/"Over" hover, "Press" the chosen tab.
    const struct {
        QString text;
        Glyph glyph;
        QString normal, hover, press;
    } tabs[] = {
        { "分享到啾啾", Glyph::Share, "ShareToChirpaStatus.png", "ShareToChirpaMouseOver.png",
            "ShareToChirpaPress.png" },
        { "邮件分享", Glyph::Mail, "ShareWithEmailStatus.png", "ShareWithEmailMouseOver.png",
            "ShareWithEmailTabPress.png" },
        { "复制链接", Glyph::Copy, "CopyTabStatus.png", "CopyTabOver.png", "CopyTabPress.png" },
    };
    // Each tab yields three pictures; the name for the current state is picked from the entry's
    // three fields.
    for (const auto& t : tabs) {
        for (State s : { State::Normal, State::Hover, State::Pressed }) {
            const QString name = s == State::Normal ? t.normal : s == State::Hover ? t.hover : t.press;
            // Tabs are 110x32; the drawing below relies on those exact numbers.
            out.Draw("shareDlg/" + name, 110, 32, [&](QPainter& p) {
                p.setRenderHint(QPainter::Antialiasing);
                // Pressed (the chosen tab) is white, hover is a lighter blue, and resting is the
                // darkest fill.
                QColor fill = s == State::Pressed ? QColor(Qt::white)
                    : s == State::Hover           ? QColor(232, 241, 253)
                                                  : QColor(218, 229, 245);
                p.setPen(QPen(kBorder, 1));
                p.setBrush(fill);
                // The outline has a left side, a rounded top and a right side, but no bottom line.
                // The fill still closes the shape, but the border stays open along the bottom
                // edge.
                QPainterPath path;
                path.moveTo(0.5, 32);
                path.lineTo(0.5, 5);
                // The quadratic curves make 4.5 px rounded corners between the straight sides and
                // the top.
                path.quadTo(0.5, 0.5, 5, 0.5);
                path.lineTo(105, 0.5);
                path.quadTo(109.5, 0.5, 109.5, 5);
                path.lineTo(109.5, 32);
                p.drawPath(path);
                // Only the chosen tab gets a 2 px accent line along its top edge.
                if (s == State::Pressed) {
                    p.setPen(QPen(kAccentLight, 2));
                    p.drawLine(QPointF(4, 1.5), QPointF(106, 1.5));
                }
                const QColor ink = s == State::Pressed ? QColor(40, 86, 160) : kInkSoft;
                PaintGlyph(p, t.glyph, QRectF(12, 10, 13, 13), ink, 1.4);
                // The chosen tab's label is bold and darker; the others use the soft ink at normal
                // weight.
                PaintText(p, QRectF(30, 0, 76, 32), t.text, s == State::Pressed ? kInk : kInkSoft, 12,
                    s == State::Pressed, Qt::AlignLeft | Qt::AlignVCenter);
            });
        }
    }
    // The body uses the default rounded bottom corners.
    out.Draw("shareDlg/Back.png", 474, 280, [](QPainter& p) { PaintBody(p, QRectF(0, 0, 474, 280)); });
}

// Renders the settings dialog: check boxes, a light button in four states, close buttons, strip,
// body and a group frame.
void RenderSetDlg(Output& out)
{
    // true draws "Checked", false draws "UnChecked"; the flag is captured by value into the
    // callback.
    for (bool bChecked : { true, false }) {
        out.Draw(bChecked ? "setdlg/Checked.png" : "setdlg/UnChecked.png", 19, 19, [bChecked](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            // A 14x14 box with a 2.5 px margin inside the 19x19 picture; the half pixel keeps the
            // 1 px border sharp.
            const QRectF box(2.5, 2.5, 14, 14);
            if (bChecked) {
                QLinearGradient g(box.topLeft(), box.bottomLeft());
                g.setColorAt(0, QColor(128, 190, 242));
                g.setColorAt(1, QColor(84, 146, 216));
                p.setPen(QPen(QColor(70, 128, 196), 1));
                p.setBrush(g);
                p.drawRoundedRect(box, 3, 3);
                // The check is inset from the box by 2.5 px on each side and 3 px at the top,
                // leaving about a 9x8.5 area.
                PaintGlyph(p, Glyph::Check, box.adjusted(2.5, 3, -2.5, -2.5), Qt::white, 1.8);
            } else {
                p.setPen(QPen(QColor(146, 164, 192), 1));
                p.setBrush(Qt::white);
                p.drawRoundedRect(box, 3, 3);
            }
        });
    }
    out.Draw("setdlg/LitBt.png", 70, 26,
        [](QPainter& p) { PaintLightButton(p, QRectF(0, 0, 70, 26), State::Normal); });
    // The hover file name is "LibBtOver.png", while its siblings begin "LitBt".
    out.Draw("setdlg/LibBtOver.png", 70, 26,
        [](QPainter& p) { PaintLightButton(p, QRectF(0, 0, 70, 26), State::Hover); });
    out.Draw("setdlg/LitBtPress.png", 70, 26,
        [](QPainter& p) { PaintLightButton(p, QRectF(0, 0, 70, 26), State::Pressed); });
    out.Draw("setdlg/LitBtUnable.png", 70, 26,
        [](QPainter& p) { PaintLightButton(p, QRectF(0, 0, 70, 26), State::Disabled); });
    StripButton(out, "setdlg/Close.png", 40, 25, Glyph::Close, State::Normal, true);
    StripButton(out, "setdlg/CloseOver.png", 40, 25, Glyph::Close, State::Hover, true);
    StripButton(out, "setdlg/ClosePress.png", 40, 25, Glyph::Close, State::Pressed, true);
    out.Draw("setdlg/Top.png", 364, 25, [](QPainter& p) { PaintStrip(p, QRectF(0, 0, 364, 25)); });
    out.Draw("setdlg/Back.png", 364, 320, [](QPainter& p) { PaintBody(p, QRectF(0, 0, 364, 320)); });
    // A small frame with a faint border and a near-white fill.
    out.Draw("setdlg/GroupBack.png", 60, 40, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(208, 220, 238), 1));
        p.setBrush(QColor(250, 252, 255));
        p.drawRoundedRect(QRectF(0.5, 0.5, 59, 39), 4, 4);
    });
}

// Renders the welcome dialog: strip, a background with a soft glow, the logo block, eight
// animation frames and close buttons.
void RenderWelcome(Output& out)
{
    out.Draw("WelcomDlg/Top.png", 364, 30, [](QPainter& p) { PaintStrip(p, QRectF(0, 0, 364, 30)); });
    out.Draw("WelcomDlg/Back.png", 364, 239, [](QPainter& p) {
        QRectF r(0, 0, 364, 239);
        // The body is painted first, then a radial glow on top. The glow fades from a light blue
        // at its centre (182, 100) to fully transparent at radius 150.
        PaintBody(p, r);
        p.setRenderHint(QPainter::Antialiasing);
        QRadialGradient g(QPointF(182, 100), 150);
        g.setColorAt(0, QColor(214, 232, 252, 200));
        g.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        // The ellipse is 150 wide by 110 tall around the gradient centre, so the glow is cut off
        // sooner vertically than horizontally.
        p.drawEllipse(QPointF(182, 100), 150, 110);
    });
    // The logo is 81 px square and centred horizontally ((101 − 81) / 2 = 10); the name sits in
    // the 34 px band under it.
    out.Draw("WelcomDlg/logo.png", 101, 129, [](QPainter& p) {
        PaintLogo(p, QRectF(10, 4, 81, 81));
        PaintText(p, QRectF(0, 90, 101, 34), "柯朵", QColor(52, 96, 164), 24, true);
    });
    // Eight frames: a bright dot walks along a row of dots, with a fading tail.
    for (int frame = 1; frame <= 8; ++frame) {
        // Frame numbers 1 to 8 give "Process1.png" to "Process8.png".
        out.Draw(QString("WelcomDlg/Process%1.png").arg(frame), 119, 18, [frame](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            for (int i = 0; i < 8; ++i) {
                // Age counts how many steps ago a dot was lit. Adding 8 keeps the value positive
                // before the modulo, since frame − 1 − i ranges from −7 to 7. In frame 1, dot 0
                // has age 0, dot 7 has age 1 and dot 6 has age 2.
                const int age = (frame - 1 - i + 8) % 8; // 0 = the lit dot
                // Ages 0, 1 and 2 give t = 1, 0.67 and 0.34; all older dots stay at the base
                // colour with t = 0.
                qreal t = age < 3 ? 1.0 - age * 0.33 : 0.0;
                const QColor c = Mix(QColor(212, 226, 244), QColor(64, 132, 214), t);
                // The radius goes from 3.2 px for an unlit dot to 4.8 px for the lit one.
                const qreal radius = 3.2 + 1.6 * t;
                p.setBrush(c);
                // Centres are 14 px apart, starting at x 10.5. The last dot, at 108.5, plus the
                // largest radius of 4.8, ends at 113.3, inside the 119 px width.
                p.drawEllipse(QPointF(10.5 + i * 14, 9), radius, radius);
            }
        });
    }
    StripButton(out, "WelcomDlg/Close.png", 40, 27, Glyph::Close, State::Normal, true);
    StripButton(out, "WelcomDlg/CloseHover.png", 40, 27, Glyph::Close, State::Hover, true);
    StripButton(out, "WelcomDlg/ClosePress.png", 40, 27, Glyph::Close, State::Pressed, true);
}

// Draws one slide for the new-user show: a diagonal gradient, two faint clouds, a white disc with
// a large glyph, a bold title and a wrapped line of text. All positions are fixed except the text
// widths, which follow w.
void Showcase(QPainter& p, int w, int h, const QString& qsTitle, const QString& qsLine, Glyph g,
    const QColor& top, const QColor& bottom)
{
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient lg(0, 0, w, h);
    lg.setColorAt(0, top);
    lg.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(lg);
    p.drawRect(QRectF(0, 0, w, h));
    p.setBrush(QColor(255, 255, 255, 30));
    p.drawPath(CloudPath(QRectF(w - 250, 20, 230, 130)));
    p.setBrush(QColor(255, 255, 255, 20));
    // This cloud starts at x −40 and below the bottom edge (h − 110 + 120 = h + 10). It is cut off
    // by the picture bounds because the painter has no clip here.
    p.drawPath(CloudPath(QRectF(-40, h - 110, 220, 120)));
    // The big round picture on the left.
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawEllipse(QRectF(52, 58, 132, 132));
    // The 72 px glyph is centred in the 132 px disc (58 + (132 − 72) / 2 = 88) and drawn in a
    // darker shade of the gradient's end colour with a 5 px pen.
    PaintGlyph(p, g, QRectF(82, 88, 72, 72), bottom.darker(110), 5);
    PaintText(
        p, QRectF(214, 70, w - 230, 44), qsTitle, Qt::white, 28, true, Qt::AlignLeft | Qt::AlignVCenter);
    // Word wrap and the embedded "\n" in the text both break lines, within a 70 px tall block.
    PaintText(p, QRectF(216, 118, w - 236, 70), qsLine, QColor(236, 244, 255), 14, false,
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
}

// Renders the new-user show: strip, base, three slides, three tab buttons, close buttons and the
// three states of the start button.
void RenderNewUserShow(Output& out)
{
    const int w = 500, bannerH = 250;
    // These callbacks hard-code 500 and 250 instead of capturing w and bannerH; the two sets of
    // numbers must be kept equal.
    out.Draw("NewUserShow/Top.png", w, 30, [](QPainter& p) { PaintStrip(p, QRectF(0, 0, 500, 30)); });
    out.Draw("NewUserShow/Back.png", w, 80, [](QPainter& p) { PaintBody(p, QRectF(0, 0, 500, 80)); });
    out.Draw("NewUserShow/LitShow.png", w, bannerH, [](QPainter& p) {
        Showcase(p, 500, 250, "轻松存储", "文件放进柯朵,\n随时随地打开,不再担心丢失。", Glyph::Cloud,
            QColor(110, 172, 238), QColor(58, 112, 194));
    });
    out.Draw("NewUserShow/SynShow.png", w, bannerH, [](QPainter& p) {
        Showcase(p, 500, 250, "同步无忧", "上传、下载在后台进行,\n进度一目了然。", Glyph::Sync,
            QColor(96, 190, 214), QColor(44, 124, 170));
    });
    out.Draw("NewUserShow/ResourceShow.png", w, bannerH, [](QPainter& p) {
        Showcase(p, 500, 250, "海量资源", "热门文件按分类浏览,\n一键保存到自己的柯朵。", Glyph::Box,
            QColor(132, 150, 232), QColor(80, 92, 186));
    });
    const struct {
        QString name, text;
        Glyph glyph;
    } tabs[] = { { "LitBt.png", "轻松存储", Glyph::Cloud }, { "SynBt.png", "同步无忧", Glyph::Sync },
        { "ResourceBt.png", "海量资源", Glyph::Box } };
    for (const auto& t : tabs) {
        out.Draw("NewUserShow/" + t.name, 104, 34, [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(kBorder, 1));
            p.setBrush(QColor(244, 248, 254));
            // A corner radius of 17 on a 34 px height gives fully round ends (a pill).
            p.drawRoundedRect(QRectF(0.5, 0.5, 103, 33), 17, 17);
            PaintGlyph(p, t.glyph, QRectF(12, 9, 16, 16), QColor(64, 118, 196), 1.6);
            PaintText(p, QRectF(32, 0, 64, 34), t.text, kInk, 13, false, Qt::AlignLeft | Qt::AlignVCenter);
        });
    }
    // Same close-button set as the other dialogs, sized 40x27.
    StripButton(out, "NewUserShow/Close.png", 40, 27, Glyph::Close, State::Normal, true);
    StripButton(out, "NewUserShow/CloseHover.png", 40, 27, Glyph::Close, State::Hover, true);
    StripButton(out, "NewUserShow/ClosePress.png", 40, 27, Glyph::Close, State::Pressed, true);
    out.Draw("NewUserShow/QiuckStartNorMal.png", 120, 36,
        [](QPainter& p) { PaintButton(p, QRectF(0, 0, 120, 36), State::Normal, "立即体验", 15); });
    out.Draw("NewUserShow/QiuckStartHover.png", 120, 36,
        [](QPainter& p) { PaintButton(p, QRectF(0, 0, 120, 36), State::Hover, "立即体验", 15); });
    out.Draw("NewUserShow/QiuckStartPress.png", 120, 36,
        [](QPainter& p) { PaintButton(p, QRectF(0, 0, 120, 36), State::Pressed, "立即体验", 15); });
}

// Renders the move and drag-upload dialog (strip, body, close buttons) and the floating widget
// with its drop area and count badges.
void RenderMoveAndFloat(Output& out)
{
    out.Draw("MoveAndDragUpload/Top.png", 474, 30, [](QPainter& p) { PaintStrip(p, QRectF(0, 0, 474, 30)); });
    out.Draw(
        "MoveAndDragUpload/Back.png", 474, 300, [](QPainter& p) { PaintBody(p, QRectF(0, 0, 474, 300)); });
    StripButton(out, "MoveAndDragUpload/Close.png", 40, 27, Glyph::Close, State::Normal, true);
    StripButton(out, "MoveAndDragUpload/CloseHover.png", 40, 27, Glyph::Close, State::Hover, true);
    StripButton(out, "MoveAndDragUpload/ClosePress.png", 40, 27, Glyph::Close, State::Pressed, true);

    out.Draw("floatWidget/floatWidget.png", 169, 93, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 93);
        g.setColorAt(0, QColor(255, 255, 255, 245));
        g.setColorAt(1, QColor(232, 241, 252, 245));
        p.setPen(QPen(kAccent, 1.2));
        p.setBrush(g);
        // Drawn at an inset of 1 px so that the 1.2 px border fits inside the 169x93 picture.
        p.drawRoundedRect(QRectF(1, 1, 167, 91), 10, 10);
        PaintLogo(p, QRectF(8, 8, 18, 18));
        PaintText(p, QRectF(30, 6, 120, 22), "柯朵轻版", QColor(52, 96, 164), 12, true,
            Qt::AlignLeft | Qt::AlignVCenter);
        p.setPen(QPen(QColor(214, 226, 244), 1));
        // A thin divider under the title row; the .5 keeps it on a pixel centre.
        p.drawLine(QPointF(10, 31.5), QPointF(159, 31.5));
    });
    out.Draw("floatWidget/DrapToUpLoad.png", 140, 50, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        // The dashed border marks the drop area; NoBrush leaves the inside transparent.
        p.setPen(QPen(kAccent, 1.2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1, 1, 138, 48), 6, 6);
        PaintGlyph(p, Glyph::Upload, QRectF(10, 14, 20, 20), QColor(64, 118, 196), 2);
        PaintText(p, QRectF(36, 0, 100, 50), "拖拽文件到此上传", kInkSoft, 12, false,
            Qt::AlignLeft | Qt::AlignVCenter);
    });
    out.Draw("floatWidget/upLoadNums.png", 24, 24, [](QPainter& p) {
        PaintBadge(p, QRectF(0, 0, 24, 24), QColor(128, 190, 242), QColor(84, 146, 216), Glyph::Upload);
    });
    out.Draw("floatWidget/DownLoadNums.png", 24, 24, [](QPainter& p) {
        PaintBadge(p, QRectF(0, 0, 24, 24), QColor(126, 208, 120), QColor(66, 160, 72), Glyph::Download);
    });
}

// Renders the main window's pieces: title strip and buttons, panels, list-row highlights, view
// toggles, the upload and download tab, category labels, the hot-files menu and the page arrows.
void RenderMainWindow(Output& out)
{
    out.Draw("mainWindow/Top.png", 1021, 31, [](QPainter& p) { PaintStrip(p, QRectF(0, 0, 1021, 31)); });
    // The title-bar buttons differ in width (37, 35, 34, 40) but all share a height of 26.
    StripButton(out, "mainWindow/SetBt.png", 37, 26, Glyph::Gear, State::Normal);
    StripButton(out, "mainWindow/SetMouseOver.png", 37, 26, Glyph::Gear, State::Hover);
    StripButton(out, "mainWindow/SetPress.png", 37, 26, Glyph::Gear, State::Pressed);
    StripButton(out, "mainWindow/Min.png", 35, 26, Glyph::Minimise, State::Normal);
    StripButton(out, "mainWindow/MinOver.png", 35, 26, Glyph::Minimise, State::Hover);
    StripButton(out, "mainWindow/MinPress.png", 35, 26, Glyph::Minimise, State::Pressed);
    StripButton(out, "mainWindow/Max.png", 34, 26, Glyph::Maximise, State::Normal);
    // The hover picture for maximise is named "MaxPressOver.png".
    StripButton(out, "mainWindow/MaxPressOver.png", 34, 26, Glyph::Maximise, State::Hover);
    StripButton(out, "mainWindow/MaxPress.png", 34, 26, Glyph::Maximise, State::Pressed);
    StripButton(out, "mainWindow/Close.png", 40, 26, Glyph::Close, State::Normal, true);
    StripButton(out, "mainWindow/CloseMouseOver.png", 40, 26, Glyph::Close, State::Hover, true);
    StripButton(out, "mainWindow/ClosePress.png", 40, 26, Glyph::Close, State::Pressed, true);
    out.Draw("mainWindow/PhotoLabel.png", 241, 71, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 71);
        g.setColorAt(0, QColor(250, 252, 255));
        g.setColorAt(1, QColor(232, 240, 251));
        p.setPen(QPen(QColor(200, 214, 236), 1));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0.5, 0.5, 240, 70), 5, 5);
    });
    out.Draw("mainWindow/Bottom.png", 1021, 28, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 28);
        g.setColorAt(0, QColor(236, 242, 250));
        g.setColorAt(1, QColor(220, 230, 244));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        // The rounded rectangle starts 6 px above the picture, so its top corners fall outside and
        // only the bottom two appear rounded.
        p.drawRoundedRect(QRectF(0, -6, 1021, 34), 4, 4);
        p.setPen(QPen(QColor(194, 206, 219), 1));
        // A 1 px divider on the top row of pixels, drawn after the fill so it stays visible.
        p.drawLine(QPointF(0, 0.5), QPointF(1021, 0.5));
    });
    out.Draw("mainWindow/FolderArea.png", 240, 400, [](QPainter& p) {
        QLinearGradient g(0, 0, 240, 0);
        g.setColorAt(0, QColor(246, 249, 253));
        g.setColorAt(1, QColor(238, 243, 250));
        // A horizontal gradient across the 240 px width; fillRect needs no pen or antialiasing.
        p.fillRect(QRect(0, 0, 240, 400), g);
    });
    // Helper for the flat highlight pictures: a rounded rectangle of w by h with a 1 px edge. Its
    // inner lambda captures by reference, which is valid because out.Draw runs it before rowPic
    // returns.
    auto rowPic = [&](const QString& qsName, int w, int h, const QColor& fill, const QColor& edge) {
        out.Draw(qsName, w, h, [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(edge, 1));
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
        });
    };
    rowPic("mainWindow/FolderItemhover.png", 200, 24, QColor(228, 239, 252), QColor(200, 222, 248));
    rowPic("mainWindow/FolderItemSel.png", 200, 24, QColor(196, 221, 248), QColor(140, 184, 236));
    rowPic("mainWindow/TreeListItemHover.png", 400, 38, QColor(232, 242, 253), QColor(210, 228, 250));
    rowPic("mainWindow/TreeListItemSel.png", 400, 38, QColor(204, 226, 250), QColor(150, 192, 240));
    // Despite the "row" name, this helper also makes taller shapes, such as this 140x200 list-view
    // selection.
    rowPic("mainWindow/ListViewItemSel.png", 140, 200, QColor(252, 253, 255), QColor(176, 196, 226));
    rowPic("mainWindow/IconItemHover.png", 55, 65, QColor(232, 242, 253), QColor(210, 228, 250));
    rowPic("mainWindow/IconItemSel.png", 55, 65, QColor(204, 226, 250), QColor(150, 192, 240));
    out.Draw("mainWindow/StatusArea.png", 765, 30, [](QPainter& p) {
        QLinearGradient g(0, 0, 0, 30);
        g.setColorAt(0, QColor(104, 150, 214));
        g.setColorAt(1, QColor(84, 130, 198));
        p.fillRect(QRect(0, 0, 765, 30), g);
        p.setPen(QColor(66, 110, 178));
        // A darker line on the last pixel row closes the status area at the bottom.
        p.drawLine(0, 29, 765, 29);
    });
    out.Draw("mainWindow/ToolBar.png", 765, 36, [](QPainter& p) {
        QLinearGradient g(0, 0, 0, 36);
        g.setColorAt(0, QColor(252, 253, 255));
        g.setColorAt(1, QColor(234, 240, 249));
        p.fillRect(QRect(0, 0, 765, 36), g);
        p.setPen(QColor(206, 216, 232));
        p.drawLine(0, 35, 765, 35);
    });
    // For each state, both a list and an icon button are drawn, which makes six pictures.
    for (State s : { State::Normal, State::Hover, State::Pressed }) {
        const QString suffix = s == State::Normal ? "" : s == State::Hover ? "Hover" : "Press";
        for (bool bList : { true, false }) {
            // arg with two strings fills %1 and %2. For example, "mainWindow/IconBtHover.png", or
            // "mainWindow/ListBt.png" for the normal state.
            out.Draw(QString("mainWindow/%1Bt%2.png").arg(bList ? "List" : "Icon", suffix), 24, 20,
                [&](QPainter& p) {
                    p.setRenderHint(QPainter::Antialiasing);
                    if (s != State::Normal) {
                        p.setPen(Qt::NoPen);
                        // Hover lightens the picture with translucent white; pressed darkens it
                        // with translucent navy. Normal has no backdrop.
                        p.setBrush(s == State::Hover ? QColor(255, 255, 255, 60) : QColor(20, 50, 110, 90));
                        p.drawRoundedRect(QRectF(0, 0, 24, 20), 3, 3);
                    }
                    PaintGlyph(p, bList ? Glyph::List : Glyph::Icons, QRectF(5, 3, 14, 14), kTitleText, 1.5);
                });
        }
    }
    const struct {
        QString name;
        State s;
    } upDown[] = { { "UpDownBt.png", State::Normal }, { "UpDownBtMouseHover.png", State::Hover },
        { "UpDownBtActive.png", State::Pressed } };
    // Each entry pairs a file name with its state; the state only changes the gradient colours and
    // adds the underline.
    for (const auto& u : upDown) {
        out.Draw("mainWindow/" + u.name, 105, 29, [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            QColor top(238, 243, 250), bottom(224, 232, 243);
            if (u.s == State::Hover) {
                top = QColor(246, 250, 255);
                bottom = QColor(230, 240, 252);
            } else if (u.s == State::Pressed) {
                // Pressed is pure white, like the chosen share tab.
                top = Qt::white;
                bottom = Qt::white;
            }
            QLinearGradient g(0, 0, 0, 29);
            g.setColorAt(0, top);
            g.setColorAt(1, bottom);
            p.setPen(QPen(QColor(196, 208, 226), 1));
            p.setBrush(g);
            // The rectangle starts at y −0.5, so its 1 px top border falls outside the picture.
            // Only the sides and bottom show.
            p.drawRect(QRectF(0.5, -0.5, 104, 29));
            if (u.s == State::Pressed) {
                p.setPen(QPen(kAccentLight, 2));
                // On the pressed tab, the accent line sits just above the bottom border.
                p.drawLine(QPointF(1, 27.5), QPointF(104, 27.5));
            }
        });
    }
    // Two looks only: hover gets the accent border and a light blue fill; otherwise there is a
    // faint border over translucent white.
    auto cateLabel = [&](const QString& qsName, bool bHover) {
        out.Draw("mainWindow/" + qsName, 68, 28, [bHover](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            if (bHover) {
                p.setPen(QPen(kAccentLight, 1));
                p.setBrush(QColor(225, 238, 252));
            } else {
                p.setPen(QPen(QColor(214, 224, 238), 1));
                p.setBrush(QColor(255, 255, 255, 150));
            }
            // A radius of 10 on a 21 px height gives almost fully round ends.
            p.drawRoundedRect(QRectF(2.5, 3.5, 63, 21), 10, 10);
        });
    };
    // The "AllHotFile" and "HotFileToolLabel" pairs share the same two looks; only the names
    // differ.
    cateLabel("AllHotFiles.png", false);
    cateLabel("AllHotFileHover.png", true);
    cateLabel("HotFileToolLabelBK.png", false);
    cateLabel("HotFileToolLabelHover.png", true);
    out.Draw("mainWindow/SecHotMenuBk.png", 100, 200, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(176, 196, 226), 1));
        p.setBrush(QColor(252, 253, 255));
        p.drawRoundedRect(QRectF(0.5, 0.5, 99, 199), 4, 4);
    });
    out.Draw("mainWindow/HotFilePageBk.png", 400, 30, [](QPainter& p) {
        QLinearGradient g(0, 0, 0, 30);
        g.setColorAt(0, QColor(84, 130, 198));
        g.setColorAt(1, QColor(66, 110, 180));
        p.fillRect(QRect(0, 0, 400, 30), g);
    });
    out.Draw("mainWindow/HotPageBack.png", 16, 16, [](QPainter& p) {
        // The left and right page arrows use the same colour and pen width and differ only in the
        // chevron's direction.
        PaintGlyph(p, Glyph::ChevronLeft, QRectF(2, 2, 12, 12), QColor(158, 199, 239), 2);
    });
    out.Draw("mainWindow/HotPageFront.png", 16, 16, [](QPainter& p) {
        PaintGlyph(p, Glyph::ChevronRight, QRectF(2, 2, 12, 12), QColor(158, 199, 239), 2);
    });
}

// Renders the scroll-bar pieces for both orientations (track, plus a handle in three states) and
// four 10 px arrows.
void RenderScroll(Output& out)
{
    // Slim, rounded bars; the handle darkens on hover and press.
    for (bool bVertical : { true, false }) {
        // "V" or "H" prefixes every name, for example "scroll/VHandlePress.png".
        const QString o = bVertical ? "V" : "H";
        // Vertical pieces are 10x40 and horizontal ones 40x10, so the thin side is always 10 px.
        const int w = bVertical ? 10 : 40, h = bVertical ? 40 : 10;
        out.Draw("scroll/" + o + "Bar.png", w, h,
            [=](QPainter& p) { p.fillRect(QRect(0, 0, w, h), QColor(242, 245, 249)); });
        const struct {
            QString suffix;
            QColor c;
        } handles[] = { { "Handle", QColor(192, 206, 228) }, { "HandleHover", QColor(150, 178, 222) },
            { "HandlePress", QColor(118, 152, 206) } };
        for (const auto& hd : handles) {
            // Captured by value here, which is also valid since Draw runs before the loop moves
            // on.
            out.Draw("scroll/" + o + hd.suffix + ".png", w, h, [=](QPainter& p) {
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(hd.c);
                // Inset 1.5 px on every side, leaving a 7 px thick handle with a radius of 3.5,
                // which rounds its ends fully.
                p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 3.5, 3.5);
            });
        }
    }
    const struct {
        QString name;
        Glyph g;
    } arrows[] = { { "ArrowUp.png", Glyph::ChevronUp }, { "ArrowDown.png", Glyph::ChevronDown },
        { "ArrowLeft.png", Glyph::ChevronLeft }, { "ArrowRight.png", Glyph::ChevronRight } };
    for (const auto& a : arrows)
        out.Draw("scroll/" + a.name, 10, 10,
            [&](QPainter& p) { PaintGlyph(p, a.g, QRectF(1, 1, 8, 8), kInkSoft, 1.3); });
}

// Loads one icon from the given folder by name plus ".png" and returns it as ARGB32. An empty
// folder argument skips loading.
QImage SilkIcon(const QString& qsDir, const QString& qsName)
{
    QImage img;
    if (!qsDir.isEmpty())
        img.load(qsDir + "/" + qsName + ".png");
    // Covers an empty folder, a missing file and a file that fails to load; all three give the
    // same placeholder.
    if (img.isNull()) {
        // The icon set is absent: a plain page keeps every name present.
        img = Blank(16, 16);
        QPainter p(&img);
        p.setPen(QColor(150, 150, 150));
        p.setBrush(Qt::white);
        p.drawRect(QRect(2, 0, 11, 15));
    }
    // Converting gives every returned icon one pixel format, whether it was loaded or drawn.
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Saves each distinct icon named by the extension table under "fileicon/" and the menu icons under
// "mainWindow/". Both go through Output::Save, so each also gets a pixel-doubled "@2x" partner.
void RenderIconSets(Output& out, const QString& qsSilk)
{
    // Several extensions can share one icon name. This set makes each icon get saved, and listed
    // in the .qrc, only once.
    QSet<QString> done;
    out.Save("fileicon/page_white.png", SilkIcon(qsSilk, "page_white"));
    // Marked as done up front so that table entries naming it do not save it a second time.
    done.insert("page_white");
    // Each entry's second value is used as the icon name; the first value (the extension) is not
    // needed here.
    for (const auto& e : FileExtTable()) {
        if (done.contains(e.second))
            continue;
        done.insert(e.second);
        out.Save("fileicon/" + e.second + ".png", SilkIcon(qsSilk, e.second));
    }
    // Menu icons; ".gif" names hold PNG data, which Qt recognises by content.
    const struct {
        QString name, silk;
    } menu[] = { { "WebKeldoicon.png", "world" }, { "OpenDownDir.png", "folder_go" },
        { "seticon.png", "cog" }, { "abouticon.png", "information" }, { "changeaccounticon.png", "user_go" },
        { "quiticon.png", "door_out" }, { "folder_add.png", "folder_add" }, { "deletefile.gif", "delete" },
        { "rename.png", "textfield_rename" }, { "move.gif", "page_white_go" },
        { "download.png", "page_white_get" }, { "upload.png", "page_white_put" }, { "share.png", "link" },
        { "undo-ltr.png", "arrow_undo" } };
    // Each menu picture takes its icon from the set under a different name; the explicit "PNG"
    // format is the same as Save's default.
    for (const auto& m : menu)
        out.Save("mainWindow/" + m.name, SilkIcon(qsSilk, m.silk), "PNG");
}

// Writes the extension-to-icon table as XML encoded in GBK. A list of every extension key comes
// first, then one dict entry pairing each extension with its icon name.
bool WriteFileExt(const QString& qsPath)
{
    // Creates the folder that will hold the file before anything is written.
    QDir().mkpath(QFileInfo(qsPath).path());
    QString text;
    // The whole document is first built in memory, because the file has to be encoded as GBK as a
    // whole at the end.
    QTextStream ts(&text);
    ts << "<?xml version=\"1.0\" encoding=\"GBK\"?>\n"
       << QStringLiteral("<!-- 柯朵轻版: 文件扩展名与图标对照表 (图标位于 fileicon/) -->\n") << "<FileExt>\n";
    // The table is walked twice in the same order, so the key list and the dict entries line up
    // one to one.
    for (const auto& e : FileExtTable())
        ts << "  <key>" << e.first << "</key>\n";
    for (const auto& e : FileExtTable())
        ts << "  <dict><key>" << e.first << "</key><string>" << e.second << "</string></dict>\n";
    ts << "</FileExt>\n";
    ts.flush();
    QFile f(qsPath);
    // The file is opened only after the text is complete; a failure to open returns false.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Success means at least one byte was written.
    return f.write(QTextCodec::codecForName("GBK")->fromUnicode(text)) > 0;
}

// The desktop logo keeps a small margin so that it lines up with the other
// applications' icons in a menu.
bool WriteThemeIcons(const QString& qsThemeDir)
{
    // Accumulates across all sizes and the SVG; a single failure makes the result false.
    bool ok = true;
    for (int size : { 16, 32, 48, 64, 128, 256 }) {
        // "%2x%2" uses the same argument twice. With size 48 this gives "<dir>/48x48/apps".
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(qsThemeDir).arg(size);
        QDir().mkpath(dir);
        QImage img = Blank(size, size);
        {
            QPainter p(&img);
            // The margin is 1/32 of the side: 0.5 px at 16 and 8 px at 256.
            const qreal margin = size / 32.0;
            PaintLogo(p, QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
        }
        // The save is evaluated before the "&& ok", so every size is still written after an
        // earlier failure.
        ok = img.save(dir + "/keldo-lite.png", "PNG") && ok;
    }
    const QString dir = qsThemeDir + "/scalable/apps";
    QDir().mkpath(dir);
    QSvgGenerator svg;
    svg.setFileName(dir + "/keldo-lite.svg");
    svg.setSize(QSize(256, 256));
    svg.setViewBox(QRect(0, 0, 256, 256));
    svg.setTitle(QStringLiteral("Keldo Lite"));
    {
        QPainter p(&svg);
        // Drawn at 240 px with an offset of 8, matching the 256/32 margin of the bitmap sizes.
        PaintLogo(p, QRectF(8, 8, 240, 240));
        // isActive is false if painting on the generator could not begin.
        ok = p.isActive() && ok;
    }
    // Checked after the painter's block has ended, so the SVG has been finished before its size is
    // read.
    return ok && QFileInfo(dir + "/keldo-lite.svg").size() > 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // A GUI application object is created because the pictures are painted with text and fonts.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Returns the argument after the key, or an empty string if the key is missing or is the last
    // argument.
    auto value = [&](const QString& key) {
        const int i = args.indexOf(key);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
    };
    const QString outDir = value("--out");
    // Only --out is required; the other three options are skipped when absent.
    if (outDir.isEmpty()) {
        std::fprintf(stderr, "usage: keldo_imagegen --out DIR [--fileext FILE] [--icons DIR] [--silk DIR]\n");
        return 2;
    }
    // The render calls can run in any order. Each one only adds pictures and names to out.
    Output out(outDir);
    RenderLogos(out);
    RenderToolbar(out);
    RenderLog(out);
    RenderMessageDlg(out);
    RenderShareDlg(out);
    RenderSetDlg(out);
    RenderWelcome(out);
    RenderNewUserShow(out);
    RenderMoveAndFloat(out);
    RenderMainWindow(out);
    RenderScroll(out);
    // The icon folder may be empty; SilkIcon then puts placeholders in every slot.
    RenderIconSets(out, value("--silk"));
    // The list is written after all rendering, so it contains every name saved above.
    bool ok = out.WriteQrc();
    if (!value("--fileext").isEmpty())
        ok = WriteFileExt(value("--fileext")) && ok;
    if (!value("--icons").isEmpty())
        ok = WriteThemeIcons(value("--icons") + "/hicolor") && ok;
    // Exits with 0 when everything was written, 1 when any step failed, and 2 (above) when --out
    // is missing.
    return ok ? 0 : 1;
}
