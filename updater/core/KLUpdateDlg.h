#pragma once

#include <QDialog>
#include <QFont>
#include <QPoint>
#include <QTimer>

class UpdateManager;

namespace Ui {
class KLUpdateDlg;
}

// The update notice: slides up from the lower right corner of the screen,
// offers the update with its change notes, runs the attempt with a progress
// bar, and shows the result.
class KLUpdateDlg : public QDialog {
    Q_OBJECT

public:
    // pManager: the work behind the notice; the notice registers itself with
    // it. Null means UpdateManager::instance().
    explicit KLUpdateDlg(UpdateManager* pManager = nullptr, QWidget* parent = nullptr);
    ~KLUpdateDlg() override;

    // Places the notice just below the screen's work area, fills the change
    // notes, sleeps 1000 ms, shows it and starts the slide-in.
    void ShowNotice();
    // Progress of the download: nDone of nTotal files.
    void SetProgress(int nDone, int nTotal);
    void ShowResult(bool bSuccess);

    // "升级" runs the update attempt, "取消" declines, "关闭" closes (and
    // starts the client again once an attempt was made). Ignored while an
    // attempt runs.
    void RunAction(const QString& qsAction);

    // The numbered change notes: items split at ";", each "n:item" followed
    // by a blank line; the first empty item ends the list.
    static QString FormatChangeNotes(const QString& qsUpdateInfo);
    // The notes laid out for an area of the given size: lines that are too
    // wide are broken (between words where possible), and when the lines do
    // not all fit, the last one that does ends in "…". Notes that fit come
    // back unchanged; *pCut tells whether any text was left out.
    static QString FitChangeNotes(
        const QString& qsNotes, const QFont& font, const QSize& area, bool* pCut = nullptr);
    // Fills the change-notes area from the list's update information; the
    // full notes go into its tooltip when they do not fit.
    void SetChangeNotes(const QString& qsUpdateInfo);

    QPoint TargetPos() const { return m_targetPos; }
    bool IsAnimating() const { return m_animateTimer.isActive(); }

public slots:
    void onAnimateTimerTimeout();

protected:
    // Escape closes like the close button.
    void reject() override;

private:
    void Accept();
    void Finish();

    Ui::KLUpdateDlg* ui;
    UpdateManager* m_manager;
    QTimer m_animateTimer;
    QPoint m_targetPos;
    bool m_busy = false;
};
