#pragma once

#include <QMap>
#include <QStringList>
#include <QWidget>

class DragLabel;
class KLHotFileCateLabel;
class QHBoxLayout;

// The file view's toolbar: one set of picture buttons at a time (folders,
// hot files, recycle bin), each sending its own signal when pressed while
// enabled.
class QKLToolBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit QKLToolBarWidget(QWidget* parent = nullptr);

    // Each replaces the buttons of the previous set; new buttons are enabled.
    void ShowFolderButtons();
    // The hot-files set: "全部" and the catalogue's top-level categories
    // (read from the service once, when the cache has none yet).
    void ShowHotFileButtons();
    void ShowRecycleButtons();

    // A name without a button is ignored.
    void SetButtonEnabled(const QString& qsName, bool bEnabled);
    DragLabel* Button(const QString& qsName) const { return m_buttons.value(qsName); }
    // Names of the current buttons, left to right.
    QStringList ButtonNames() const { return m_order; }
    // The category labels of the hot-files set, left to right.
    QList<KLHotFileCateLabel*> CateLabels() const { return m_cateLabels; }
    // A category label was pressed: mark it selected and load the category.
    void ChooseHotCate(const QString& qsCateId);

signals:
    void DeleteCurlSelFile();
    void SignalDownLoadSelFiles();
    void SignalMoveFiles();
    void SignalUpLoadFiles();
    void SignalFreshAll();
    void SignalPre();
    void SignalShare();
    void SignalBack();
    void SignalSaveToKeldo();
    void SignalReStoreRaclFiles();
    void SignalClearAllRacycleFiles();
    void SignalLoadHotFileWithCate(QString qsCateID);

private:
    void ClearButtons();
    void AddButtons(const QStringList& names);
    void ButtonPressed(const QString& qsName);
    void ClearCateLabels();

    QHBoxLayout* m_layout = nullptr;
    QMap<QString, DragLabel*> m_buttons;
    QStringList m_order;
    QList<KLHotFileCateLabel*> m_cateLabels;
};
