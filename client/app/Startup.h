#pragma once

#include <QFile>
#include <QSharedMemory>
#include <QString>

#include <memory>

class QSystemSemaphore;

// The client's single instance for the current user: the system semaphore
// "KeldoPcLite" serialises the test between clients starting together, the
// 1-byte shared memory "KeldoPcLitShareMem" is held by the running client.
// A segment left behind by a killed client is cleared, so a crash never
// blocks the next start.
class ClientInstance {
public:
    ClientInstance();
    ~ClientInstance();

    // Takes the semaphore and tries to create the segment. True: this is the
    // first client; the segment is held, a stale "RunningFile.rt" is removed
    // and the semaphore released. False: another client runs; the semaphore
    // stays taken until FinishSecondInstance().
    bool Acquire();
    bool IsHolder() const { return m_segment.isAttached(); }

    // Second-instance branch. True when the caller is to show the notice
    // "您已经开启一个柯朵轻版!" ("RunningFile.rt" was absent and is now held
    // open); false when a marker was found and removed instead.
    bool BeginSecondInstanceNotice();
    // Closes and deletes the marker the notice held, releases the semaphore.
    void FinishSecondInstance();

    // Lets go of the segment (end of main).
    void Release();

    static QString SemaphoreName() { return QStringLiteral("KeldoPcLite"); }
    static QString SegmentName() { return QStringLiteral("KeldoPcLitShareMem"); }
    static QString RunningFilePath();

private:
    std::unique_ptr<QSystemSemaphore> m_semaphore;
    QSharedMemory m_segment;
    QFile m_runningFile;
    bool m_bSemaphoreHeld = false;
};

// Step of the first start: true (and "FirstInstall.txt" created) when the
// marker was missing, so the new-user guide is due. A marker that cannot be
// created still answers true; the guide then shows again next time.
bool TakeFirstRun();
