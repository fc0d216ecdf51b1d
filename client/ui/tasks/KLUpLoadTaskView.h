#pragma once

#include "KLTaskListView.h"

// The upload list, refreshed every 500 ms. A failure first seen while the
// quota (as last read) cannot hold the file is reported by the tray.
class KLUpLoadTaskView : public KLTaskListView {
    Q_OBJECT
public:
    explicit KLUpLoadTaskView(QWidget* parent = nullptr);

protected:
    void FailureSeen(const TransferRecord& record) override;
};
