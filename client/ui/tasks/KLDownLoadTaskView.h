#pragma once

#include "KLTaskListView.h"

// The download list, refreshed every 200 ms. A failure first seen while the
// configured download folder is gone is reported by the tray.
class KLDownLoadTaskView : public KLTaskListView {
    Q_OBJECT
public:
    explicit KLDownLoadTaskView(QWidget* parent = nullptr);

protected:
    void FailureSeen(const TransferRecord& record) override;
};
