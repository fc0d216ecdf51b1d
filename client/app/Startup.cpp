/*
 * Coordinates client instances through a user-scoped system semaphore, a shared memory segment and
 * a "RunningFile.rt" marker in the data folder. Acquire creates the segment while holding the
 * semaphore; the marker file lets a second instance signal the one already running. The destructor
 * releases a semaphore still held and detaches the segment.
 */
#include "Startup.h"

#include <QDir>
#include <QSystemSemaphore>

#include "AppUtils.h"
#include "UpdateIpc.h"

ClientInstance::ClientInstance()
    : m_semaphore(new QSystemSemaphore(UpdateIpc::UserScopedKey(SemaphoreName()), 1, QSystemSemaphore::Open))
{
}

ClientInstance::~ClientInstance()
{
    if (m_bSemaphoreHeld)
        FinishSecondInstance();
    Release();
}

QString ClientInstance::RunningFilePath()
{
    return QDir(AppDataDir()).filePath(QStringLiteral("RunningFile.rt"));
}

bool ClientInstance::Acquire()
{
    // When CreateSegment fails, the semaphore stays held and the flag stays true, so the
    // destructor's FinishSecondInstance releases it.
    m_bSemaphoreHeld = m_semaphore->acquire();
    const QString running = RunningFilePath();
    if (!UpdateIpc::CreateSegment(m_segment, SegmentName()))
        return false;
    QFile::remove(running);
    if (m_bSemaphoreHeld)
        m_semaphore->release();
    m_bSemaphoreHeld = false;
    return true;
}

bool ClientInstance::BeginSecondInstanceNotice()
{
    const QString running = RunningFilePath();
    // An existing marker is consumed and removed, and false is returned; otherwise this instance
    // creates and keeps it open.
    if (QFile::exists(running)) {
        QFile::remove(running);
        return false;
    }
    m_runningFile.setFileName(running);
    m_runningFile.open(QIODevice::ReadWrite);
    return true;
}

void ClientInstance::FinishSecondInstance()
{
    if (m_runningFile.isOpen()) {
        m_runningFile.close();
        m_runningFile.remove();
    }
    if (m_bSemaphoreHeld)
        m_semaphore->release();
    m_bSemaphoreHeld = false;
}

void ClientInstance::Release()
{
    if (m_segment.isAttached())
        m_segment.detach();
}

// True only on the call that finds no first-run marker; later calls see the marker and return
// false.
bool TakeFirstRun()
{
    if (IsFirstRunDone())
        return false;
    MarkFirstRun();
    return true;
}
