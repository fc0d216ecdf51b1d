/*
 * Tests UpdateList: loading update lists with size, depth and optional Ed25519 signature checks,
 * reading entries by element tag, mapping entries to paths under the program or staging folder,
 * staging folder permissions, digest comparison, and installing staged files. Each test writes
 * fixture bytes through helpers from tst_updatecommon.h, calls one UpdateList function and
 * compares the outcome. The tests share one temporary root, and initTestCase must run first so
 * that IsolateUpdateEnvironment points the update environment at a folder inside it. Only the
 * signature test sets a public key in the DeployConfig singleton, and it clears the key again
 * before checking anything.
 */
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/evp.h>
#include <unistd.h>

#include <memory>

#include "DeployConfig.h"
#include "HttpFileDownload.h"
#include "UpdateList.h"
#include "UpdateSignature.h"
#include "tst_updatecommon.h"

namespace {

// An Ed25519 key made for the test, to sign fixture lists with.
struct TestKey {
    // Owns the generated key and frees it with EVP_PKEY_free; it stays null when any generation
    // step fails, which signature() checks before using either key.
    std::shared_ptr<EVP_PKEY> key;

    TestKey()
    {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        EVP_PKEY* raw = nullptr;
        // Each OpenSSL call returns 1 on success, and the short-circuit stops at the first
        // failure, so key is only set from a fully generated key.
        if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_keygen(ctx.get(), &raw) == 1)
            key.reset(raw, EVP_PKEY_free);
    }

    QString publicBase64() const
    {
        // An Ed25519 public key is 32 raw bytes; len goes in as the buffer size and comes back as
        // the length written, and its result is not checked here.
        QByteArray raw(32, '\0');
        size_t len = 32;
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &len);
        // Base64 text is the form the deployment setting takes, so 32 bytes become 44 characters.
        return QString::fromLatin1(raw.toBase64());
    }

    QByteArray sign(const QByteArray& message) const
    {
        // The context is freed by the unique_ptr on every return path, including the early failure
        // return.
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        QByteArray sig(64, '\0');
        size_t len = 64;
        // Ed25519 signs the whole message with no separate digest, hence the null digest type; the
        // signature is always 64 bytes, and any failing step yields an empty byte array instead.
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
            || EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
                != 1)
            return QByteArray();
        return sig;
    }
};

// The owner, group and other bits of a file's permissions (0x7000 = rwx------).
int OwnerGroupOther(const QString& path)
{
    // Qt reports owner bits as 0x7000, user bits as 0x0700, group as 0x0070 and other as 0x0007;
    // masking with 0x7077 drops the user bits, which describe the running process rather than the
    // file's mode.
    return int(QFileInfo(path).permissions() & 0x7077);
}

// count elements nested in one another, the outermost being the root.
QByteArray Nested(int count)
{
    // For example, Nested(2) yields the declaration followed by <a><a></a></a>, two elements deep.
    return "<?xml version=\"1.0\"?>\n" + QByteArray("<a>").repeated(count)
        + QByteArray("</a>").repeated(count);
}

// A loadable list of exactly size bytes, padded by a comment.
QByteArray ListOfSize(qint64 size)
{
    const QByteArray head = "<?xml version=\"1.0\"?><L><UpdateFileNode name=\"a\"/><!--";
    const QByteArray tail = "--></L>";
    // The padding sits inside an XML comment made only of x characters, so the parsed list always
    // holds just the one UpdateFileNode while the byte count hits size exactly.
    return head + QByteArray(int(size - head.size() - tail.size()), 'x') + tail;
}

} // namespace

class TestUpdateList : public QObject {
    Q_OBJECT

private:
    // One root for every test; list.xml inside it is overwritten by each test that needs a list.
    QTemporaryDir m_root;

    QString listPath() const { return m_root.filePath("list.xml"); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        IsolateUpdateEnvironment(m_root.filePath("env"));
    }

    void loadReadsEntriesByName()
    {
        // The fixture holds two b.dll nodes, a node under another tag, a node with only a name,
        // and a node whose tag differs only in case.
        QVERIFY(WriteUpdateList(listPath(),
            { { "Version", "1.0.0.312" }, { "UpdateInfo", "修复上传;新增分享;" } },
            { FileNode("b.dll", "1.0.0.2", "\\", "B1"),
                FileNode("KeldoLitUpdater", "1.0.0.9", "\\", "U1", "UpdaterFile"),
                FileNode("a.txt", "", "\\doc\\", "A1"), FileNode("b.dll", "9.9.9.9", "\\other\\", "B2"),
                { "UpdateFileNode", { { "name", "bare" } } },
                { "updatefilenode", { { "name", "wrongcase" } } } }));
        QDomDocument doc;
        QVERIFY(UpdateList::Load(listPath(), doc));
        QCOMPARE(doc.documentElement().attribute("Version"), QString("1.0.0.312"));
        // GBK on disk, decoded text in memory.
        QCOMPARE(doc.documentElement().attribute("UpdateInfo"), QString("修复上传;新增分享;"));

        const UpdateEntryMap files = UpdateList::ReadEntries(doc, "UpdateFileNode");
        // The keys come back in alphabetical order, not file order, and wrongcase is absent
        // because the tag match is case-sensitive.
        QCOMPARE(files.keys(), (QStringList { "a.txt", "b.dll", "bare" }));
        // The first element of a name wins.
        QCOMPARE(files["b.dll"].Version, QString("1.0.0.2"));
        QCOMPARE(files["b.dll"].ProductPath, QString("\\"));
        QCOMPARE(files["b.dll"].MD5, QString("B1"));
        QCOMPARE(files["a.txt"].ProductPath, QString("\\doc\\"));
        // Missing attributes read as empty text.
        QVERIFY(files["bare"].Version.isEmpty());
        QVERIFY(files["bare"].ProductPath.isEmpty());
        QVERIFY(files["bare"].MD5.isEmpty());

        // The fifth FileNode argument put KeldoLitUpdater under this tag, so it shows up only here
        // and not among the UpdateFileNode entries.
        const UpdateEntryMap updater = UpdateList::ReadEntries(doc, "UpdaterFile");
        QCOMPARE(updater.keys(), QStringList { "KeldoLitUpdater" });
        QCOMPARE(updater.first().Version, QString("1.0.0.9"));
    }

    void loadWithoutRootVersion()
    {
        QVERIFY(WriteUpdateList(listPath(), { { "UpdateInfo", "x" } }, { FileNode("a", "", "\\", "M") }));
        QDomDocument doc;
        QVERIFY(UpdateList::Load(listPath(), doc));
        // A missing root Version is no reason to refuse the list; reading it just gives empty
        // text.
        QVERIFY(!doc.documentElement().hasAttribute("Version"));
        QVERIFY(doc.documentElement().attribute("Version").isEmpty());
        QCOMPARE(UpdateList::ReadEntries(doc, "UpdateFileNode").size(), 1);
    }

    void loadRefusesBadFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        // The first and third rows both have empty content and differ only in whether a file is
        // written, because the test removes any earlier list first.
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("not xml") << QByteArray("<html><body>404</body>") << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("truncated") << QByteArray(
            "<?xml version=\"1.0\"?><R Version=\"1\"><UpdateFileNode name=\"a\"")
                                   << true;
    }

    void loadRefusesBadFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFile::remove(listPath());
        if (exists)
            QVERIFY(WriteBytes(listPath(), content));
        QDomDocument doc;
        // After a refused load the document must yield no entries, so callers cannot act on a
        // partial parse.
        QVERIFY(!UpdateList::Load(listPath(), doc));
        QVERIFY(UpdateList::ReadEntries(doc, "UpdateFileNode").isEmpty());
    }

    // A nesting deep enough exhausts the stack of a document parser; the
    // limits are checked on the bytes and with a flat reader first.
    void loadLimits_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("loads");
        // Depth counts the root, so kMaxListDepth nested elements load and one more is refused;
        // the 50000 row must be refused without the parser running out of stack.
        QTest::newRow("nested to the limit") << Nested(UpdateList::kMaxListDepth) << true;
        QTest::newRow("nested one deeper") << Nested(UpdateList::kMaxListDepth + 1) << false;
        QTest::newRow("nested 50000 deep") << Nested(50000) << false;
        // The byte limit is inclusive: a list of exactly kMaxListBytes loads, one byte more is
        // refused.
        QTest::newRow("size at the limit") << ListOfSize(UpdateList::kMaxListBytes) << true;
        QTest::newRow("size one over") << ListOfSize(UpdateList::kMaxListBytes + 1) << false;
    }

    void loadLimits()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, loads);
        QVERIFY(WriteBytes(listPath(), content));
        QDomDocument doc;
        QCOMPARE(UpdateList::Load(listPath(), doc), loads);
        // A refused load must leave the document null, not half filled.
        QCOMPARE(doc.isNull(), !loads);
    }

    void signature_data()
    {
        // key: "test" = the key that signs, "other" = another one, "" = none
        // configured, anything else is put in the deployment value as is.
        // sig: "good", "none", "bitflip", "short", "long", "base64" (the good
        // signature as text), "other" (made by another key); changed: the list
        // was changed after signing.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sig");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("loads");
        QTest::newRow("signed") << "test"
                                << "good" << false << true;
        QTest::newRow("changed after signing") << "test"
                                               << "good" << true << false;
        QTest::newRow("no signature") << "test"
                                      << "none" << false << false;
        QTest::newRow("signature altered") << "test"
                                           << "bitflip" << false << false;
        QTest::newRow("signature cut short") << "test"
                                             << "short" << false << false;
        QTest::newRow("signature with extra bytes") << "test"
                                                    << "long" << false << false;
        QTest::newRow("signature as base64 text") << "test"
                                                  << "base64" << false << false;
        QTest::newRow("signed by another key") << "test"
                                               << "other" << false << false;
        QTest::newRow("checked against another key") << "other"
                                                     << "good" << false << false;
        QTest::newRow("key not base64") << "not a key!"
                                        << "good" << false << false;
        QTest::newRow("key of 31 bytes")
            << QString::fromLatin1(QByteArray(31, 'k').toBase64()) << "good" << false << false;
        QTest::newRow("no key, no signature") << ""
                                              << "none" << false << true;
        QTest::newRow("no key, changed") << ""
                                         << "good" << true << true;
    }

    void signature()
    {
        QFETCH(QString, key);
        QFETCH(QString, sig);
        QFETCH(bool, changed);
        QFETCH(bool, loads);
        // Static, so the two keys are generated once and every data row signs and checks with the
        // same pair.
        static const TestKey signer;
        static const TestKey other;
        QVERIFY(signer.key && other.key);

        QVERIFY(WriteUpdateList(
            listPath(), { { "Version", "1.0.0.2" } }, { FileNode("a.txt", "", "\\", Md5Of("a")) }));
        // The signature covers the exact bytes on disk, read back after writing.
        const QByteArray list = ReadBytes(listPath());
        // The bitflip, short, long and base64 rows all start from a good signature; short leaves
        // 63 bytes, long 65, and base64 turns the 64 raw bytes into text.
        QByteArray signature = sig == "other" ? other.sign(list) : signer.sign(list);
        if (sig == "bitflip")
            signature[10] = char(signature[10] ^ 0x01);
        else if (sig == "short")
            signature.chop(1);
        else if (sig == "long")
            signature.append('\n');
        else if (sig == "base64")
            signature = signature.toBase64();
        // The old signature file is removed so a none row is not satisfied by one left from an
        // earlier row.
        const QString sigPath = UpdateList::SignaturePath(listPath());
        QFile::remove(sigPath);
        if (sig != "none")
            QVERIFY(WriteBytes(sigPath, signature));
        if (changed) {
            QByteArray altered = list;
            // Both version strings have the same length, so the changed list differs from the
            // signed one in content only, not in size.
            altered.replace("1.0.0.2", "1.0.0.3");
            QVERIFY(WriteBytes(listPath(), altered));
        }

        DeployConfig& deploy = DeployConfig::instance();
        // An empty key means none is configured: the rows show that then neither a missing
        // signature nor a changed list stops the load.
        deploy.setUpdatePublicKey(key == "test" ? signer.publicBase64()
                : key == "other"                ? other.publicBase64()
                                                : key);
        QDomDocument doc;
        const bool loaded = UpdateList::Load(listPath(), doc);
        // Cleared before the checks, because a failing QCOMPARE returns at once and would
        // otherwise leave the key set for later tests.
        deploy.setUpdatePublicKey(QString());
        QCOMPARE(loaded, loads);
        QCOMPARE(UpdateList::ReadEntries(doc, "UpdateFileNode").size(), loads ? 1 : 0);
    }

    void entryPaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("productPath");
        QTest::addColumn<QString>("installed"); // below the program folder, empty = refused
        QTest::addColumn<QString>("staged"); // below the staging folder, empty = refused

        QTest::newRow("program folder") << "KeldoPCLit"
                                        << "\\"
                                        << "KeldoPCLit"
                                        << "KeldoPCLit";
        QTest::newRow("sub folder") << "FileExt.xml"
                                    << "\\iconXml\\"
                                    << "iconXml/FileExt.xml"
                                    << "iconXml/FileExt.xml";
        QTest::newRow("deep folder") << "a.png"
                                     << "\\res\\img\\"
                                     << "res/img/a.png"
                                     << "res/img/a.png";
        QTest::newRow("chinese name") << "说明.txt"
                                      << "\\"
                                      << "说明.txt"
                                      << "说明.txt";
        // Joined verbatim: no separator after the folder.
        QTest::newRow("folder without trailing") << "x.dll"
                                                 << "\\plugins"
                                                 << "pluginsx.dll"
                                                 << "pluginsx.dll";
        // The staging folder gets no separator of its own.
        QTest::newRow("empty folder") << "a.txt"
                                      << ""
                                      << "a.txt"
                                      << "";
        QTest::newRow("folder without leading") << "a.txt"
                                                << "doc\\"
                                                << "doc/a.txt"
                                                << "";
        QTest::newRow("name with dot dot") << ".."
                                           << "\\"
                                           << ""
                                           << "";
        QTest::newRow("name is dot") << "."
                                     << "\\"
                                     << ""
                                     << "";
        QTest::newRow("name empty") << ""
                                    << "\\"
                                    << ""
                                    << "";
        QTest::newRow("name with slash") << "../evil"
                                         << "\\"
                                         << ""
                                         << "";
        QTest::newRow("name with backslash") << "..\\evil"
                                             << "\\"
                                             << ""
                                             << "";
        QTest::newRow("name absolute") << "/etc/passwd"
                                       << "\\"
                                       << ""
                                       << "";
        QTest::newRow("name with drive") << "C:evil"
                                         << "\\"
                                         << ""
                                         << "";
        QTest::newRow("name with control") << "a\nb"
                                           << "\\"
                                           << ""
                                           << "";
        QTest::newRow("folder up") << "a.txt"
                                   << "\\..\\"
                                   << ""
                                   << "";
        QTest::newRow("folder up inside") << "a.txt"
                                          << "\\x\\..\\..\\"
                                          << ""
                                          << "";
        QTest::newRow("folder up slash") << "a.txt"
                                         << "/../"
                                         << ""
                                         << "";
        QTest::newRow("folder drive") << "a.txt"
                                      << "C:\\Windows\\"
                                      << ""
                                      << "";
        QTest::newRow("folder share") << "a.txt"
                                      << "\\\\server\\share\\"
                                      << ""
                                      << "";
        QTest::newRow("folder dot") << "a.txt"
                                    << "\\.\\"
                                    << ""
                                    << "";
    }

    void entryPaths()
    {
        QFETCH(QString, name);
        QFETCH(QString, productPath);
        QFETCH(QString, installed);
        QFETCH(QString, staged);
        // Only the name and the folder matter for paths; the other two values are left empty.
        const UpdateFileEntry entry { name, QString(), productPath, QString() };
        const QString program = m_root.filePath("program");
        const QString staging = m_root.filePath("UpdateTmp");
        // The flag chooses between the program and staging rules: the rows show the staging one
        // also refuses an empty folder or one without a leading separator.
        const QString gotInstalled = UpdateList::EntryPath(program, entry, true);
        const QString gotStaged = UpdateList::EntryPath(staging, entry, false);
        QCOMPARE(gotInstalled, installed.isEmpty() ? QString() : QDir(program).filePath(installed));
        QCOMPARE(gotStaged, staged.isEmpty() ? QString() : QDir(staging).filePath(staged));
    }

    void stagingDirIsOwnersAlone()
    {
        const QString staging = UpdateList::StagingDir();
        // Removing it first makes the first call create the folder rather than find it.
        QDir(staging).removeRecursively();
        QVERIFY(UpdateList::MakeStagingDir());
        // 0x7000 means read, write and execute for the owner and nothing for group or other.
        QCOMPARE(OwnerGroupOther(staging), 0x7000);
        // One made before, open to others, is closed.
        QVERIFY(QFile::setPermissions(
            staging, QFileInfo(staging).permissions() | QFile::ReadOther | QFile::ExeOther));
        // A second call on a folder that already exists must narrow its permissions as well.
        QVERIFY(UpdateList::MakeStagingDir());
        QCOMPARE(OwnerGroupOther(staging), 0x7000);
    }

    void digestsEqual_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        const QString md5 = Md5Of("x");
        QTest::newRow("same") << md5 << md5 << true;
        // The comparison ignores letter case, so an upper-case digest matches its lower-case
        // listing; an empty value never matches a digest.
        QTest::newRow("listed in lower case") << md5 << md5.toLower() << true;
        QTest::newRow("mixed case") << md5 << md5.left(8).toLower() + md5.mid(8) << true;
        QTest::newRow("different") << md5 << Md5Of("y") << false;
        QTest::newRow("empty against digest") << QString() << md5 << false;
    }

    void digestsEqual()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        QCOMPARE(UpdateList::DigestsEqual(a, b), equal);
    }

    void installCopyPermissions_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("existedExecutable"); // replaces an executable file
        QTest::addColumn<bool>("existed");
        QTest::addColumn<bool>("executable");
        // Columns are content, whether the replaced file was executable, whether a file existed,
        // and whether the result must be executable.
        QTest::newRow("replaces program") << QByteArray("new program") << true << true << true;
        QTest::newRow("replaces data") << QByteArray("new data") << false << true << false;
        QTest::newRow("new versioned program")
            << QByteArray("bin").append(VersionBlockFor("1.0.0.2")) << false << false << true;
        // The literal is split so that \x7f is not read together with the following E as one
        // longer hex escape.
        QTest::newRow("new elf") << QByteArray("\x7f"
                                               "ELF rest",
            8) << false << false << true;
        QTest::newRow("new data") << QByteArray("plain text") << false << false << false;
    }

    void installCopyPermissions()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, existedExecutable);
        QFETCH(bool, existed);
        QFETCH(bool, executable);
        QTemporaryDir dir;
        const QString staged = dir.filePath("staged");
        const QString installed = dir.filePath("installed");
        QVERIFY(WriteBytes(staged, content));
        // The staged file is made non-executable, so an execute bit on the result cannot come from
        // it.
        QFile::setPermissions(staged, QFile::ReadOwner | QFile::WriteOwner);
        if (existed) {
            QVERIFY(WriteBytes(installed, "old"));
            QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
            if (existedExecutable)
                mode |= QFile::ExeOwner;
            QFile::setPermissions(installed, mode);
        }
        // An existing file keeps its execute bit; a new one gets it only when its content looks
        // like a program, a version block or an ELF header.
        QVERIFY(UpdateList::InstallCopy(staged, installed));
        QCOMPARE(ReadBytes(installed), content);
        QCOMPARE(bool(QFile::permissions(installed) & QFile::ExeOwner), executable);
        // No file with the .klnew suffix may remain beside the installed one after a successful
        // copy.
        QVERIFY(!QFile::exists(installed + ".klnew"));
    }

    void installCopyFailureKeepsInstalled()
    {
        QTemporaryDir dir;
        const QString installed = dir.filePath("installed");
        QVERIFY(WriteBytes(installed, "old"));
        // A missing staged file makes the copy fail and leaves the installed file untouched.
        QVERIFY(!UpdateList::InstallCopy(dir.filePath("no such staged"), installed));
        QCOMPARE(ReadBytes(installed), QByteArray("old"));
        // A target folder that refuses new files: the installed file stays.
        QDir().mkpath(dir.filePath("locked"));
        const QString lockedInstalled = dir.filePath("locked/file");
        QVERIFY(WriteBytes(lockedInstalled, "old"));
        QVERIFY(WriteBytes(dir.filePath("staged"), "new"));
        // Read and execute only, so no new file can be created in the folder.
        QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
        const bool copied = UpdateList::InstallCopy(dir.filePath("staged"), lockedInstalled);
        // Permissions are restored before any check so a failing check or a skip does not leave a
        // folder the temporary directory cannot delete.
        QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Root ignores the folder's write bit, so the copy may succeed there and the checks below
        // would not hold.
        if (geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(!copied);
        QCOMPARE(ReadBytes(lockedInstalled), QByteArray("old"));
    }
};

// Runs the tests with a core application and no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestUpdateList)
#include "tst_updatelist.moc"
