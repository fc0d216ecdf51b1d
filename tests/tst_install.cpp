// The installed program: `cmake --install` into a temporary prefix, the
// client started from there (through its link in bin/) on its own folder's
// deployment file, with and without the right to update that folder, and the
// Debian package packed from the same build, checked with dpkg-deb only (the
// machine's package database is left alone).

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "LocalServiceFixture.h"
#include "ProcessList.h"
#include "StartupUpdate.h"
#include "UpdateIpc.h"

namespace {

// Program folder relative to the install prefix; the package holds the same path under usr/, and
// the command links in bin/ point into it as ../lib/keldo-lite.
const QString kProgramDir = QStringLiteral("lib/keldo-lite");

// Outcome of one tool run: code stays -1 when the tool failed to start, overran its time or
// crashed, and out then names the program and what went wrong.
struct Run {
    int code = -1;
    QString out;
};

// Waits up to 10 s for the start and timeoutMs (two minutes by default) for the end; a tool that
// overruns is killed and given 3 s to go, so no child outlives the test.
Run RunTool(const QString& program, const QStringList& args, int timeoutMs = 120000)
{
    QProcess proc;
    // Standard output and error merged, so the text shown by a failing QVERIFY2 has messages and
    // output in the order the tool wrote them.
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(program, args);
    Run run;
    if (!proc.waitForStarted(10000)) {
        run.out = program + ": " + proc.errorString();
        return run;
    }
    if (!proc.waitForFinished(timeoutMs)) {
        proc.kill();
        proc.waitForFinished(3000);
        run.out = program + ": did not finish";
        return run;
    }
    // A crash gives -1 rather than whatever exitCode holds, so checks for code 0 fail on it.
    run.code = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    run.out = QString::fromUtf8(proc.readAll());
    return run;
}

QList<qint64> LoggedPids(const QString& dir)
{
    QList<qint64> pids;
    QFile log(QDir(dir).filePath("standin.log"));
    if (log.open(QIODevice::ReadOnly))
        for (const QByteArray& line : log.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                pids << line.trimmed().toLongLong();
    return pids;
}

// Files the installation and the package must both hold, below the prefix.
QStringList InstalledFiles()
{
    // Nine fixed paths: the three programs and the extension table in the program folder, the two
    // command links, the desktop entry, the metainfo and the scalable icon; the loop adds the six
    // PNG sizes themeIcons_data also uses, 15 paths in all.
    QStringList files { kProgramDir + "/KeldoPCLit", kProgramDir + "/KeldoLitUpdater", kProgramDir + "/keldo",
        kProgramDir + "/iconXml/FileExt.xml", "bin/keldo-lite", "bin/keldo",
        "share/applications/keldo-lite.desktop", "share/metainfo/net.keldo.KeldoLite.metainfo.xml",
        "share/icons/hicolor/scalable/apps/keldo-lite.svg" };
    for (int size : { 16, 32, 48, 64, 128, 256 })
        files << QStringLiteral("share/icons/hicolor/%1x%1/apps/keldo-lite.png").arg(size);
    return files;
}

} // namespace

// QtTest runs the private slots in declaration order, and the later ones lean on the earlier: all
// read the installation made in initTestCase, and readOnlyFolderSkipsUpdater reuses what
// installedClientUpdatesItsOwnFolder leaves in the program folder.
class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void layout();
    void commandLinks_data();
    void commandLinks();
    void themeIcons_data();
    void themeIcons();
    void desktopFilesValidate();
    void installedClientUpdatesItsOwnFolder();
    void readOnlyFolderSkipsUpdater();
    void programFolderWritable();
    void debianPackage();
    void picturePartners_data();
    void picturePartners();

private:
    // Absolute path of rel below the temporary prefix; ProgramDir is the installed program folder.
    QString Prefixed(const QString& rel) const { return QDir(m_prefix.path()).filePath(rel); }
    QString ProgramDir() const { return Prefixed(kProgramDir); }
    // Starts the installed client through bin/keldo-lite with a home and
    // temporary folder of its own (which also key its shared memory).
    bool StartClient(const QString& home);
    void StopClient();
    // Whether the client holds the updater's segment, i.e. has passed its
    // update step.
    bool ClientPassedUpdateStep(const QString& home);

    // Install prefix, deleted with the test object; cleanupTestCase gives the program folder its
    // write right back first, or its files could not be removed.
    QTemporaryDir m_prefix;
    // Homes of the client runs ("writable", "readonly"), the package output and the private dpkg
    // root.
    QTemporaryDir m_scratch;
    // Started in installedClientUpdatesItsOwnFolder and left running for
    // readOnlyFolderSkipsUpdater.
    LocalServiceFixture m_svc;
    // The one client process; StartClient reuses it, so a run has to be stopped before the next
    // one starts.
    QProcess m_client;
};

// Installs the build once; every later slot reads this installation rather than the build tree,
// except picturePartners.
void TestInstall::initTestCase()
{
    QVERIFY(m_prefix.isValid() && m_scratch.isValid());
    // A failing install shows cmake's own output as the failure message.
    const Run install = RunTool(KELDO_CMAKE, { "--install", KELDO_BUILD_DIR, "--prefix", m_prefix.path() });
    QVERIFY2(install.code == 0, qPrintable(install.out));
}

void TestInstall::cleanupTestCase()
{
    StopClient();
    QFile::setPermissions(ProgramDir(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup);
}

void TestInstall::layout()
{
    for (const QString& rel : InstalledFiles())
        QVERIFY2(QFileInfo::exists(Prefixed(rel)), qPrintable(rel));
    // The client file must exist and also carry the execute bit, or the bin/ link would lead
    // nowhere runnable.
    QVERIFY(QFileInfo(Prefixed(kProgramDir + "/KeldoPCLit")).isExecutable());
    // Only when asked for at configure time.
    QVERIFY(!QFileInfo::exists(Prefixed(kProgramDir + "/KeldoLocalService")));
    QVERIFY(!QFileInfo::exists(Prefixed("bin/KeldoLocalService")));
    // The extension table is the one the build wrote.
    QFile table(Prefixed(kProgramDir + "/iconXml/FileExt.xml"));
    QVERIFY(table.open(QIODevice::ReadOnly));
    QVERIFY(table.readAll().contains("<FileExt>"));
}

void TestInstall::commandLinks_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("program");
    QTest::newRow("client") << "bin/keldo-lite"
                            << "KeldoPCLit";
    QTest::newRow("command line") << "bin/keldo"
                                  << "keldo";
}

// QFileInfo::symLinkTarget already resolves to an absolute path, so the canonical comparison only
// shows where the link leads; readlink reads the stored target itself to prove it is relative.
void TestInstall::commandLinks()
{
    QFETCH(QString, command);
    QFETCH(QString, program);
    const QFileInfo link(Prefixed(command));
    QVERIFY(link.isSymLink());
    // Relative, so that the same link works in the package and in a moved prefix.
    QCOMPARE(QFileInfo(link.symLinkTarget()).canonicalFilePath(),
        QFileInfo(Prefixed(kProgramDir + "/" + program)).canonicalFilePath());
    // readlink writes no terminating zero; only target[0] is read, and only after n > 0.
    char target[4096];
    const ssize_t n = readlink(QFile::encodeName(Prefixed(command)).constData(), target, sizeof target);
    QVERIFY(n > 0 && target[0] != '/');
}

void TestInstall::themeIcons_data()
{
    QTest::addColumn<int>("size");
    for (int size : { 16, 32, 48, 64, 128, 256 })
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

// One row per PNG size. The opaque sample sits at (size/2, size - size/4), e.g. (8, 12) for 16 and
// (128, 192) for 256; the top-left pixel must be fully transparent.
void TestInstall::themeIcons()
{
    QFETCH(int, size);
    const QImage icon(Prefixed(QStringLiteral("share/icons/hicolor/%1x%1/apps/keldo-lite.png").arg(size)));
    QCOMPARE(icon.size(), QSize(size, size));
    // The logo itself, not an empty canvas: opaque in the middle, clear in the corner.
    QCOMPARE(qAlpha(icon.pixel(size / 2, size - size / 4)), 255);
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);

    // The scalable icon does not depend on the row and is checked again on each of the six rows.
    QFile svg(Prefixed("share/icons/hicolor/scalable/apps/keldo-lite.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    QVERIFY(text.contains("<svg") && text.contains("viewBox=\"0 0 256 256\""));
}

// Skipped, not failed, when either validator is absent.
void TestInstall::desktopFilesValidate()
{
    const QString desktopValidate = QStandardPaths::findExecutable("desktop-file-validate");
    const QString appstream = QStandardPaths::findExecutable("appstreamcli");
    if (desktopValidate.isEmpty() || appstream.isEmpty())
        QSKIP("desktop-file-validate and appstreamcli are needed (scripts/setup installs them)");
    const Run entry = RunTool(desktopValidate, { Prefixed("share/applications/keldo-lite.desktop") });
    // desktop-file-validate must exit 0 and also print nothing, so its warnings fail the test as
    // well.
    QVERIFY2(entry.code == 0 && entry.out.trimmed().isEmpty(), qPrintable(entry.out));
    const QString metainfo = Prefixed("share/metainfo/net.keldo.KeldoLite.metainfo.xml");
    // --no-net keeps appstreamcli from checking URLs online, so the result depends only on the
    // file.
    const Run meta = RunTool(appstream, { "validate", "--no-net", metainfo });
    QVERIFY2(meta.code == 0, qPrintable(meta.out));

    // The release it names is the one installed; the entry starts the command.
    QFile f(metainfo);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains(QByteArray("<release version=\"") + KELDO_PROJECT_VERSION + "\""));
    // The desktop entry is read as INI, so its group and key come out as "Desktop Entry/Exec"; a
    // bare "keldo-lite" means the entry relies on the bin/ link being on PATH.
    QSettings desktop(Prefixed("share/applications/keldo-lite.desktop"), QSettings::IniFormat);
    QCOMPARE(desktop.value("Desktop Entry/Exec").toString(), QString("keldo-lite"));
    QCOMPARE(desktop.value("Desktop Entry/Icon").toString(), QString("keldo-lite"));
}

// Each variable points below home, so the client's settings, data, cache and temporary files, and
// the key of its shared memory, are separate per home and away from the user's own. Offscreen
// needs no display. The client's errors go to the test's output, and its standard output is not
// read. Returns only whether the process started.
bool TestInstall::StartClient(const QString& home)
{
    QDir().mkpath(home + "/tmp");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("TMPDIR", home + "/tmp");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    m_client.setProcessEnvironment(env);
    m_client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_client.setWorkingDirectory(home);
    m_client.start(Prefixed("bin/keldo-lite"), QStringList());
    return m_client.waitForStarted(10000);
}

void TestInstall::StopClient()
{
    if (m_client.state() != QProcess::NotRunning) {
        m_client.kill();
        m_client.waitForFinished(5000);
    }
    // The stand-ins still running from the program folder.
    for (qint64 pid : LoggedPids(ProgramDir()))
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).startsWith(ProgramDir()))
            ProcessList::Terminate(pid);
}

// The segment key depends on TMPDIR, so this process takes the client's TMPDIR while the key is
// made and the segment attached, then puts its own back. The segment object detaches when it goes
// out of scope on return.
bool TestInstall::ClientPassedUpdateStep(const QString& home)
{
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(home + "/tmp"));
    QSharedMemory segment(UpdateIpc::UserScopedKey(UpdateIpc::UpdaterSegmentName()));
    const bool held = segment.attach(QSharedMemory::ReadOnly);
    qputenv("TMPDIR", saved);
    return held;
}

void TestInstall::installedClientUpdatesItsOwnFolder()
{
    QVERIFY2(m_svc.start(), qPrintable(m_svc.lastError()));
    // A stand-in takes the updater's place so that its start shows.
    const QString updater = QDir(ProgramDir()).filePath("KeldoLitUpdater");
    // QFile::copy does not overwrite an existing file, hence the remove first.
    QVERIFY(QFile::remove(updater));
    QVERIFY(QFile::copy(KELDO_STANDIN_EXE, updater));
    QVERIFY(m_svc.writeDeployIni(QDir(ProgramDir()).filePath("KeldoDeploy.ini")));
    QVERIFY(m_svc.resetCounters());

    QVERIFY(StartClient(m_scratch.filePath("writable")));
    // The update host named by the deployment file beside the program, and
    // the updater started from that folder, though the client was started
    // through its link in bin/.
    QTRY_VERIFY_WITH_TIMEOUT(m_svc.counter("update.get") > 0, 20000);
    // Exactly one start: the updater was launched once and from the program folder, where the log
    // is read.
    QTRY_COMPARE_WITH_TIMEOUT(LoggedPids(ProgramDir()).size(), 1, 20000);
    StopClient();
    // The result is not needed; the call is made only for the attach and detach it does.
    ClientPassedUpdateStep(m_scratch.filePath("writable")); // the last one out drops the segment
}

void TestInstall::readOnlyFolderSkipsUpdater()
{
    QVERIFY2(
        QFileInfo::exists(QDir(ProgramDir()).filePath("KeldoDeploy.ini")), "runs after the writable case");
    // An earlier start's log line would otherwise count as an updater run here.
    QFile::remove(QDir(ProgramDir()).filePath("standin.log"));
    QVERIFY(m_svc.resetCounters());
    // As a package leaves it: nobody may write the program folder.
    QVERIFY(QFile::setPermissions(ProgramDir(),
        QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::ExeOther));

    const QString home = m_scratch.filePath("readonly");
    QVERIFY(StartClient(home));
    // Past the update step without asking the update host, and no updater ran
    // (it would have been started, and would have logged, before).
    QTRY_VERIFY_WITH_TIMEOUT(ClientPassedUpdateStep(home), 20000);
    QCOMPARE(m_client.state(), QProcess::Running);
    // The counters were reset before this run, so 0 means this client never asked the update host.
    QCOMPARE(m_svc.counter("update.get"), 0);
    QVERIFY(LoggedPids(ProgramDir()).isEmpty());
    StopClient();
    ClientPassedUpdateStep(home); // the last one out drops the segment
}

// True only for an existing directory that can be written: a missing path, a plain file and a
// directory without owner write each give false.
void TestInstall::programFolderWritable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(ProgramFolderIsWritable(dir.path()));
    QVERIFY(!ProgramFolderIsWritable(dir.filePath("missing")));
    QFile file(dir.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!ProgramFolderIsWritable(file.fileName()));
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
    QVERIFY(QFile::setPermissions(dir.path(), readOnly));
    QVERIFY(!ProgramFolderIsWritable(dir.path()));
    // Owner write back, so the temporary directory can delete itself.
    QVERIFY(QFile::setPermissions(dir.path(), readOnly | QFileDevice::WriteOwner));
}

// Up to five minutes for cpack, which packs the whole build into the scratch folder.
void TestInstall::debianPackage()
{
    const QString dpkgDeb = QStandardPaths::findExecutable("dpkg-deb");
    if (dpkgDeb.isEmpty() || QStandardPaths::findExecutable("dpkg-shlibdeps").isEmpty())
        QSKIP("dpkg-deb and dpkg-shlibdeps are needed (scripts/setup installs them)");
    const QString out = m_scratch.filePath("package");
    QVERIFY(QDir().mkpath(out));
    const Run pack = RunTool(KELDO_CPACK,
        { "-G", "DEB", "--config", QString(KELDO_BUILD_DIR) + "/CPackConfig.cmake", "-B", out }, 300000);
    QVERIFY2(pack.code == 0, qPrintable(pack.out));
    const QStringList debs = QDir(out).entryList({ "*.deb" }, QDir::Files);
    // Exactly one .deb, named keldo-lite_<version>_ followed by whatever comes after the version.
    QCOMPARE(debs.size(), 1);
    const QString deb = QDir(out).filePath(debs.first());
    QVERIFY2(debs.first().startsWith(QString("keldo-lite_") + KELDO_PROJECT_VERSION + "_"),
        qPrintable(debs.first()));

    const Run contents = RunTool(dpkgDeb, { "-c", deb });
    QVERIFY2(contents.code == 0, qPrintable(contents.out));
    QStringList paths;
    for (const QString& line : contents.out.split('\n', Qt::SkipEmptyParts)) {
        // dpkg-deb -c prints one tar-style line per entry with the path after " ./", and a link's
        // target after " -> ". A line ending "./usr/bin/keldo-lite ->
        // ../lib/keldo-lite/KeldoPCLit" yields "usr/bin/keldo-lite".
        const int at = line.indexOf(" ./");
        if (at >= 0)
            paths << line.mid(at + 3).section(" -> ", 0, 0);
    }
    for (const QString& rel : InstalledFiles())
        QVERIFY2(paths.contains("usr/" + rel), qPrintable(rel + "\n" + contents.out));
    QVERIFY(!paths.contains("usr/" + kProgramDir + "/KeldoLocalService"));
    // The stored link target in the package, relative as in the prefix.
    QVERIFY(contents.out.contains("usr/bin/keldo-lite -> ../lib/keldo-lite/KeldoPCLit"));

    const Run info = RunTool(dpkgDeb, { "-I", deb });
    QVERIFY2(info.code == 0, qPrintable(info.out));
    // dpkg-deb -I indents each control field by one space, hence the leading space in these
    // matches.
    QVERIFY(info.out.contains(" Package: keldo-lite\n"));
    QVERIFY(info.out.contains(QString(" Version: ") + KELDO_PROJECT_VERSION + "\n"));
    QVERIFY(info.out.contains(" Description: Client for a personal cloud storage service\n"));
    // Computed from the programs, not written down by hand.
    const QString depends = info.out.section(" Depends: ", 1).section('\n', 0, 0);
    for (const char* lib : { "libqt5widgets5", "libqt5network5", "libcurl4", "libjsoncpp25", "libc6" })
        QVERIFY2(depends.contains(lib), qPrintable(depends));

    // Installs and removes cleanly, into a package database of its own (the
    // libraries it needs are not in that one, hence --force-depends).
    const QString dpkg = QStandardPaths::findExecutable("dpkg");
    // dpkg needs info, updates and triggers under its admin folder and a status file, which starts
    // empty, so the package is the only one in this database.
    const QString root = m_scratch.filePath("dpkgroot");
    for (const char* dir : { "info", "updates", "triggers" })
        QVERIFY(QDir().mkpath(root + "/var/lib/dpkg/" + dir));
    QFile status(root + "/var/lib/dpkg/status");
    QVERIFY(status.open(QIODevice::WriteOnly));
    status.close();
    // --root puts the files and the database below root, --log=/dev/null keeps dpkg's log out of
    // the machine's, and --force-not-root lets an ordinary user run it.
    const QStringList common { "--root=" + root, "--log=/dev/null", "--force-not-root" };
    const Run install = RunTool(dpkg,
        QStringList(common) << "--force-depends"
                            << "-i" << deb);
    QVERIFY2(install.code == 0, qPrintable(install.out));
    for (const QString& rel : InstalledFiles())
        QVERIFY2(QFileInfo::exists(root + "/usr/" + rel), qPrintable(rel));
    // After installing, the link resolves to the client inside the private root.
    QCOMPARE(QFileInfo(root + "/usr/bin/keldo-lite").canonicalFilePath(),
        QFileInfo(root + "/usr/lib/keldo-lite/KeldoPCLit").canonicalFilePath());
    const Run remove = RunTool(dpkg,
        QStringList(common) << "-r"
                            << "keldo-lite");
    QVERIFY2(remove.code == 0, qPrintable(remove.out));
    // Removal must take every file and the folders it emptied, down to usr itself.
    QVERIFY2(!QFileInfo::exists(root + "/usr"), qPrintable(remove.out));
}

// Two resource trees of the build, each with the least number of 1x pictures it has to hold.
void TestInstall::picturePartners_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("qrcName");
    QTest::addColumn<int>("atLeast");
    QTest::newRow("client") << "resources/generated"
                            << "keldo_images.qrc" << 100;
    QTest::newRow("updater") << "resources-updater"
                             << "KeldoLitUpdater.qrc" << 7;
}

void TestInstall::picturePartners()
{
    QFETCH(QString, root);
    QFETCH(QString, qrcName);
    QFETCH(int, atLeast);
    root.prepend(QString(KELDO_BUILD_DIR) + "/");
    QFile qrcFile(root + "/" + qrcName);
    QVERIFY(qrcFile.open(QIODevice::ReadOnly));
    const QString qrc = QString::fromUtf8(qrcFile.readAll());
    QDirIterator it(root + "/image", QDir::Files, QDirIterator::Subdirectories);
    int pictures = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(root).relativeFilePath(path);
        if (name.contains("@2x"))
            continue;
        ++pictures;
        const int dot = name.lastIndexOf('.');
        const QString partner = QString(name).insert(dot < 0 ? name.size() : dot, "@2x");
        // Pictures are read by content: ".ico" and ".gif" names hold PNG data.
        const QImage one(path, "PNG");
        const QImage two(root + "/" + partner, "PNG");
        QVERIFY2(!one.isNull() && !two.isNull(), qPrintable(partner));
        // The partner must be exactly twice as wide and twice as high.
        QVERIFY2(two.size() == one.size() * 2, qPrintable(partner));
        QVERIFY2(qrc.contains("<file>" + partner + "</file>"), qPrintable(partner));
    }
    // A lower bound, so an empty or half-generated image folder fails instead of passing with
    // nothing checked.
    QVERIFY(pictures >= atLeast);
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
