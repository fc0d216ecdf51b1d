// The engine reaches the views only through queued signals connected by
// SetFileView/SetFolderTree: each must land in exactly one slot, later, and a
// view that lacks a slot must be reported instead of silently left out.
#include <QtTest>

#include "FileInfo.h"
#include "QKLWorkingThreadMgr.h"

namespace {

// Stands in for the file view and the folder tree: records each call.
class StandInView : public QObject {
    Q_OBJECT
public:
    QStringList calls;
public slots:
    void AddFileItem(FileInfo info) { calls << "AddFileItem " + info.id; }
    void FreshDir(QString qsDirID) { calls << "FreshDir " + qsDirID; }
    void FolderAdd(QString qsDirID, QString qsParentID)
    {
        calls << "FolderAdd " + qsDirID + " " + qsParentID;
    }
    void DelFileItem(FileInfo info) { calls << "DelFileItem " + info.id; }
    void SlotFolderMove(QString qsDirID, QString qsOldParentID, QString qsNewParentID)
    {
        calls << "SlotFolderMove " + qsDirID + " " + qsOldParentID + " " + qsNewParentID;
    }
};

// A view whose author misspelt one slot.
class MisspeltView : public QObject {
    Q_OBJECT
public slots:
    void AddFileItem(FileInfo) { }
    void FreshDir(QString) { }
    void FolderAdd(QString, QString) { }
    void DelFileItems(FileInfo) { }
};

FileInfo record(const QString& id)
{
    FileInfo f;
    f.id = id;
    f.name = "n" + id;
    return f;
}

} // namespace

class TestEngineWiring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { RegisterFileInfoMetaType(); }

    void everySignalReachesOneSlotQueued_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("expected");
        QTest::newRow("SigAddFileView") << "SigAddFileView"
                                        << "AddFileItem 7";
        QTest::newRow("SigFreshDir") << "SigFreshDir"
                                     << "FreshDir 7";
        QTest::newRow("SigFolderAdd") << "SigFolderAdd"
                                      << "FolderAdd 7 0";
        QTest::newRow("SigDelFileView") << "SigDelFileView"
                                        << "DelFileItem 7";
        QTest::newRow("SigMoveFolder") << "SigMoveFolder"
                                       << "SlotFolderMove 7 0 9";
    }

    void everySignalReachesOneSlotQueued()
    {
        QFETCH(QString, signal);
        QFETCH(QString, expected);
        QKLWorkingThreadMgr manager;
        StandInView view;
        StandInView tree;
        // Twice each, as a view re-registered after an account switch would be.
        manager.SetFileView(&view);
        manager.SetFileView(&view);
        manager.SetFolderTree(&tree);
        manager.SetFolderTree(&tree);

        if (signal == "SigAddFileView")
            emit manager.SigAddFileView(record("7"));
        else if (signal == "SigFreshDir")
            emit manager.SigFreshDir("7");
        else if (signal == "SigFolderAdd")
            emit manager.SigFolderAdd("7", "0");
        else if (signal == "SigDelFileView")
            emit manager.SigDelFileView(record("7"));
        else
            emit manager.SigMoveFolder("7", "0", "9");

        // Queued: nothing ran inside emit.
        QVERIFY(view.calls.isEmpty());
        QVERIFY(tree.calls.isEmpty());
        QCoreApplication::processEvents();
        const QStringList all = view.calls + tree.calls;
        QCOMPARE(all, QStringList { expected });
        // The move goes to the tree only, the rest to the file view only.
        QCOMPARE(tree.calls.isEmpty(), signal != "SigMoveFolder");
    }

    void missingSlotIsReported()
    {
#ifndef QT_NO_DEBUG
        QSKIP("a missing slot asserts in debug builds");
#endif
        QKLWorkingThreadMgr manager;
        MisspeltView view;
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression("MisspeltView has no DelFileItem\\(FileInfo\\) for SigDelFileView"));
        manager.SetFileView(&view);
        QObject plainTree;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("has no SlotFolderMove"));
        manager.SetFolderTree(&plainTree);
    }
};

QTEST_GUILESS_MAIN(TestEngineWiring)
#include "tst_engine_wiring.moc"
