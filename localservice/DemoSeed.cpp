/*
 * Fills the local service's database once with demo content: the accounts demo, plain and a
 * publisher keldo_hot, a folder tree with files of many sizes, a recycle bin, and a public
 * catalogue of categories with hot entries. Seeder wraps the inserts, storing each file's bytes as
 * a blob through the service and recording failure in a flag. The accounts are added first; all
 * later inserts run in one transaction under the database lock. The run reports an error when any
 * step or the commit fails, and does nothing when a demo account already exists.
 */
#include "DemoSeed.h"

#include "LocalService.h"

#include <QByteArray>
#include <QDateTime>
#include <QRandomGenerator>

namespace {

// Quota for the demo and plain accounts; a new publisher gets 100 times it.
const qint64 kDemoQuota = 10737418240LL;

// Deterministic bytes, so the demo files look the same after every seeding.
QByteArray pseudoBytes(qint64 size, quint32 seed)
{
    QByteArray out(int(size), '\0');
    // The seed is scrambled once, then each byte comes from the top 8 bits of a linear
    // congruential step, so the same size and seed always give the same bytes.
    quint32 x = seed * 2654435761u + 1;
    for (int i = 0; i < out.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    return out;
}

QByteArray textBytes(const QString& line, qint64 size)
{
    // Repeats the line with a newline and cuts the result at exactly size bytes; a size of 0 gives
    // an empty array.
    QByteArray unit = line.toUtf8() + '\n';
    QByteArray out;
    while (out.size() < size)
        out += unit;
    out.truncate(int(size));
    return out;
}

// Once a step fails, m_ok stays false and later queries are built but not executed, because m_ok
// && q.exec() short-circuits; ok() reports the outcome at the end. m_time serves as both the
// creation and the modification time.
class Seeder {
public:
    Seeder(LocalService& service, qint64 time)
        : m_service(service)
        , m_db(service.database())
        , m_time(time)
    {
    }

    qint64 folder(qint64 uid, qint64 pid, const QString& name)
    {
        Query q(
            m_db, "INSERT INTO entries(uid, pid, name, is_dir, ctime, mtime) VALUES(?1, ?2, ?3, 1, ?4, ?4)");
        q.bind(1, uid).bind(2, pid).bind(3, name).bind(4, m_time);
        m_ok = m_ok && q.exec();
        // The id is read whether or not the insert ran; callers depend on ok() being checked at
        // the end.
        return m_db.lastInsertId();
    }

    qint64 file(qint64 uid, qint64 pid, const QString& name, const QByteArray& content)
    {
        QString blob, sha1;
        // The blob is stored before the row is written; a failed store marks the run failed and
        // returns 0 without inserting anything.
        if (!m_service.storeBlob(content, &blob, &sha1, false)) {
            m_ok = false;
            return 0;
        }
        Query q(m_db,
            "INSERT INTO entries(uid, pid, name, is_dir, size, sha1, blob, ctime, mtime) "
            "VALUES(?1, ?2, ?3, 0, ?4, ?5, ?6, ?7, ?7)");
        q.bind(1, uid).bind(2, pid).bind(3, name).bind(4, content.size()).bind(5, sha1).bind(6, blob);
        q.bind(7, m_time);
        m_ok = m_ok && q.exec();
        return m_db.lastInsertId();
    }

    void trash(qint64 uid, qint64 id, qint64 when)
    {
        // The recursive query collects the entry and, through pid links, all of its untrashed
        // descendants of the same user. Every one of them gets trashed=1, the same dtime, and the
        // root's id as trash_group.
        Query q(m_db,
            "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
            "SELECT e.id FROM entries e JOIN sub ON e.pid=sub.id WHERE e.uid=?2 AND e.trashed=0) "
            "UPDATE entries SET trashed=1, trash_group=?1, dtime=?3 WHERE id IN (SELECT id FROM sub)");
        q.bind(1, id).bind(2, uid).bind(3, when);
        m_ok = m_ok && q.exec();
    }

    void category(qint64 id, qint64 pid, const QString& name)
    {
        // Category ids come from the table below rather than from the database.
        Query q(m_db, "INSERT INTO categories(id, pid, name) VALUES(?1, ?2, ?3)");
        q.bind(1, id).bind(2, pid).bind(3, name);
        m_ok = m_ok && q.exec();
    }

    void hot(qint64 id, qint64 cid, const QString& type, qint64 count)
    {
        Query q(m_db, "INSERT INTO hot(id, cid, type, count) VALUES(?1, ?2, ?3, ?4)");
        q.bind(1, id).bind(2, cid).bind(3, type).bind(4, count);
        m_ok = m_ok && q.exec();
    }

    void screenName(qint64 uid, const QString& name)
    {
        Query q(m_db, "UPDATE accounts SET screen_name=?1 WHERE uid=?2");
        q.bind(1, name).bind(2, uid);
        m_ok = m_ok && q.exec();
    }

    bool ok() const { return m_ok; }

private:
    LocalService& m_service;
    ServiceDatabase& m_db;
    qint64 m_time;
    bool m_ok = true;
};

} // namespace

bool seedDemoData(LocalService& service, QString* error)
{
    ServiceDatabase& db = service.database();
    // The lock is held for the whole run; it is recursive, so calls on this thread that take it
    // again do not block.
    std::lock_guard<std::recursive_mutex> guard(db.lock());
    {
        Query q(db, "SELECT uid FROM accounts WHERE name='demo'");
        // An existing demo account means seeding already ran, so every call after the first
        // returns true at once.
        if (q.next())
            return true;
    }
    qint64 demo = 0, plain = 0, publisher = 0;
    // Both accounts are added before the transaction below starts.
    if (!service.addAccount(QStringLiteral("demo"), QStringLiteral("demo123"), true, kDemoQuota, error, &demo)
        || !service.addAccount(
            QStringLiteral("plain"), QStringLiteral("plain123"), false, kDemoQuota, error, &plain))
        return false;
    {
        // The publisher may already exist; it is only created when this lookup finds nothing.
        Query q(db, "SELECT uid FROM accounts WHERE name='keldo_hot'");
        if (q.next())
            publisher = q.integer(0);
    }
    // The publisher's password is made of two random 64-bit values in hex and is not kept anywhere
    // in this code.
    if (!publisher
        && !service.addAccount(QStringLiteral("keldo_hot"),
            QString::number(QRandomGenerator::system()->generate64(), 16)
                + QString::number(QRandomGenerator::system()->generate64(), 16),
            false, 100 * kDemoQuota, error, &publisher))
        return false;

    // Timestamps start one day before now; the trash times below add 1, 2 and 3 hours.
    const qint64 t = QDateTime::currentSecsSinceEpoch() - 86400;
    Transaction tx(db);
    Seeder s(service, t);
    s.screenName(demo, QStringLiteral("柯朵演示用户"));
    s.screenName(plain, QStringLiteral("普通用户"));

    // The demo tree: several types and sizes, nested folders, an empty file.
    const qint64 docs = s.folder(demo, 0, QStringLiteral("文档"));
    const qint64 work = s.folder(demo, docs, QStringLiteral("工作"));
    s.file(demo, work, QStringLiteral("报告.docx"), pseudoBytes(12 * 1024, 1));
    s.file(demo, work, QStringLiteral("预算.xlsx"), pseudoBytes(7 * 1024 + 13, 2));
    s.file(
        demo, docs, QStringLiteral("readme.txt"), textBytes(QStringLiteral("Keldo Lite demo readme"), 1024));
    s.file(demo, docs, QStringLiteral("空文件.txt"), QByteArray());
    s.file(demo, docs, QStringLiteral("说明.pdf"), pseudoBytes(100 * 1024, 3));
    // A parent id of 0 puts an entry at the account's top level.
    const qint64 pictures = s.folder(demo, 0, QStringLiteral("图片"));
    const qint64 year = s.folder(demo, pictures, QStringLiteral("2012"));
    s.file(demo, year, QStringLiteral("海边.jpg"), pseudoBytes(256 * 1024 + 7, 4));
    s.file(demo, pictures, QStringLiteral("头像.png"), pseudoBytes(3 * 1024, 5));
    // A folder with many files, for the views' long lists.
    const qint64 album = s.folder(demo, pictures, QStringLiteral("相册"));
    // Names are zero-padded to three digits, 照片001.jpg to 照片240.jpg; sizes grow by 37 bytes, from
    // 1061 to 9904.
    for (int i = 1; i <= 240; ++i)
        s.file(demo, album, QStringLiteral("照片%1.jpg").arg(i, 3, 10, QLatin1Char('0')),
            pseudoBytes(1024 + i * 37, quint32(1000 + i)));
    const qint64 music = s.folder(demo, 0, QStringLiteral("音乐"));
    s.file(demo, music, QStringLiteral("歌曲.mp3"), pseudoBytes(2097152, 6));
    s.folder(demo, 0, QStringLiteral("视频"));
    s.file(demo, 0, QStringLiteral("欢迎使用柯朵.txt"), textBytes(QStringLiteral("欢迎使用柯朵轻版!"), 2000));
    s.file(demo, 0, QStringLiteral("安装包.zip"), pseudoBytes(5000000, 7));
    // A one-byte file, the smallest non-empty size.
    s.file(demo, 0, QStringLiteral("one.bin"), QByteArray("1"));

    // The recycle bin: a folder with its subtree, and two files.
    const qint64 old = s.folder(demo, 0, QStringLiteral("旧资料"));
    const qint64 oldSub = s.folder(demo, old, QStringLiteral("2011"));
    s.file(demo, oldSub, QStringLiteral("年终总结.doc"), pseudoBytes(20 * 1024, 8));
    s.file(demo, old, QStringLiteral("旧照片.jpg"), pseudoBytes(40 * 1024, 9));
    // Trashes the folder, its subfolder and both files as one group with the folder's id.
    s.trash(demo, old, t + 3600);
    // file returns the new id, which is trashed at once, so each of these files forms its own
    // group.
    s.trash(
        demo, s.file(demo, 0, QStringLiteral("草稿.txt"), textBytes(QStringLiteral("草稿"), 300)), t + 7200);
    s.trash(demo, s.file(demo, docs, QStringLiteral("旧版.doc"), pseudoBytes(9 * 1024, 10)), t + 10800);

    s.file(plain, 0, QStringLiteral("plain.txt"), textBytes(QStringLiteral("a plain account's file"), 200));

    // The public catalogue: two levels of categories, 130 entries.
    struct Top {
        int id;
        const char* name;
        std::vector<std::pair<int, const char*>> subs;
        const char* ext;
    };
    const std::vector<Top> tops = {
        { 1, "视频", { { 11, "电影" }, { 12, "电视剧" }, { 13, "动漫" } }, "mp4" },
        { 2, "音乐", { { 21, "流行" }, { 22, "古典" } }, "mp3" },
        { 3, "文档", { { 31, "教材" }, { 32, "小说" }, { 33, "论文" } }, "pdf" },
        { 4, "软件", { { 41, "工具" }, { 42, "游戏" } }, "zip" },
        { 5, "图片", { { 51, "风景" }, { 52, "壁纸" } }, "jpg" },
    };
    const qint64 shelf = s.folder(publisher, 0, QStringLiteral("公开"));
    int n = 0;
    for (const Top& top : tops) {
        s.category(top.id, 0, QString::fromUtf8(top.name));
        for (const auto& sub : top.subs)
            s.category(sub.first, top.id, QString::fromUtf8(sub.second));
    }
    // n % 5 picks the top category and (n / 5) % subs picks its sub-category. Example: n = 7 gives
    // 文档 and its second sub-category 小说, so the entry is named 小说008.pdf.
    for (n = 0; n < 130; ++n) {
        const Top& top = tops[size_t(n) % tops.size()];
        const auto& sub = top.subs[size_t(n / int(tops.size())) % top.subs.size()];
        const QString name = QStringLiteral("%1%2.%3")
                                 .arg(QString::fromUtf8(sub.second))
                                 .arg(n + 1, 3, 10, QLatin1Char('0'))
                                 .arg(QLatin1String(top.ext));
        // Sizes fall between 1 and 65536 bytes; for n = 7 the size is 1 + 55433 = 55434.
        const qint64 size = 1 + (qint64(n) * 7919) % (64 * 1024);
        const qint64 id = s.file(publisher, shelf, name, pseudoBytes(size, quint32(100 + n)));
        // Counts fall by 7 per entry, from 1000 for the first entry to 97 for the last; the type
        // is the top category's name.
        s.hot(id, sub.first, QString::fromUtf8(top.name), 1000 - n * 7);
    }

    // Any failed or skipped step makes the whole seeding fail, reporting the database's last
    // error.
    if (!s.ok() || !tx.commit()) {
        *error = QStringLiteral("cannot seed the demo data: %1").arg(db.lastError());
        return false;
    }
    // Reached only after a successful commit.
    service.syncBlobs();
    return true;
}
