#pragma once

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

// Gives the test process a home and a temporary folder of its own before Qt
// starts: test-mode data ("~/.qttest") and the instance keys then never meet
// those of other tests running at the same time, nor a real client's.
class PrivateHome {
public:
    PrivateHome()
    {
        if (m_dir.isValid()) {
            QDir().mkpath(m_dir.filePath("tmp"));
            qputenv("HOME", QFile::encodeName(m_dir.path()));
            qputenv("TMPDIR", QFile::encodeName(m_dir.filePath("tmp")));
            qunsetenv("XDG_DATA_HOME");
            qunsetenv("XDG_CONFIG_HOME");
        }
        QStandardPaths::setTestModeEnabled(true);
    }
    bool IsValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};
