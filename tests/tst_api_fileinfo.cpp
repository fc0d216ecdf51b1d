// FileInfo as the protocol client and the task engine hand it around: by
// value, across threads, through queued signals.
#include <QThread>
#include <QtTest>

#include "FileInfo.h"

// Emits a FileInfo by value, the way the engine's signals carry it.
class Sender : public QObject {
    Q_OBJECT
signals:
    void SigFile(FileInfo info);
};

class Receiver : public QObject {
    Q_OBJECT
public slots:
    // Records the value and the thread the slot ran on; a non-null thread is the sign that
    // delivery happened.
    void SlotFile(FileInfo info)
    {
        received = info;
        thread = QThread::currentThread();
    }

public:
    FileInfo received;
    QThread* thread = nullptr;
};

class TestFileInfo : public QObject {
    Q_OBJECT

private slots:
    // Registering the metatype first lets queued connections and QVariant copy FileInfo; without
    // it the queued emits below could not be delivered.
    void initTestCase() { RegisterFileInfoMetaType(); }

    void defaults()
    {
        const FileInfo info;
        QVERIFY(info.name.isEmpty() && info.id.isEmpty() && info.length.isEmpty());
        QVERIFY(!info.isDir);
    }

    void travelsThroughQueuedSignal()
    {
        FileInfo info;
        info.name = QString::fromUtf8("报告.txt");
        info.checksum = "c";
        info.sha1 = "s";
        info.ltime = "1700000000";
        info.id = "42";
        info.parentId = "0";
        info.isDir = false;
        info.length = "5";
        info.spare1 = "spare";
        info.ownerUid = "7";
        info.shareLink = "http://l";

        QThread worker;
        Sender sender;
        // The sender lives in the worker thread, so the emit runs there and the queued call must
        // cross back to this thread's event loop, which QTRY_VERIFY spins while it polls.
        sender.moveToThread(&worker);
        Receiver receiver;
        connect(&sender, &Sender::SigFile, &receiver, &Receiver::SlotFile, Qt::QueuedConnection);
        worker.start();
        QMetaObject::invokeMethod(&sender, [&] { emit sender.SigFile(info); });
        QTRY_VERIFY(receiver.thread != nullptr);
        // The worker is stopped and joined before any comparison, so nothing runs on it while the
        // received value is read.
        worker.quit();
        worker.wait();
        QCOMPARE(receiver.thread, QThread::currentThread());
        QVERIFY(receiver.received == info);

        // Also by the string-based connection the engine's signals may use.
        Sender local;
        Receiver byName;
        // The string-based connect resolves SigFile(FileInfo) by its normalized signature at run
        // time and returns false if it cannot match the names.
        QVERIFY(connect(
            &local, SIGNAL(SigFile(FileInfo)), &byName, SLOT(SlotFile(FileInfo)), Qt::QueuedConnection));
        // Same thread, but the queued connection still defers the slot to the event loop.
        emit local.SigFile(info);
        QTRY_VERIFY(byName.thread != nullptr);
        QVERIFY(byName.received == info);
        QVERIFY(QVariant::fromValue(info).value<FileInfo>() == info);
    }
};

QTEST_GUILESS_MAIN(TestFileInfo)
#include "tst_api_fileinfo.moc"
