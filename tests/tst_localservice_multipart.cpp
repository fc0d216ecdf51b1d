// The store's multipart body reader on its own: bodies fed in pieces of every
// size, so a delimiter or a part head split across two reads is met at every
// position.
#include "MultipartReader.h"

#include <QtTest>

#include <cstring>

namespace {

// Each field starts at a value no run produces by itself: the result at Malformed and unread at -1
// until readAll fills it in.
struct Outcome {
    MultipartReader::Result result = MultipartReader::Malformed;
    QStringList parts; // "name=content" (filename appended as "|filename" when there is one)
    qint64 unread = -1;
};

// Runs one reader over body. The source hands out at most piece bytes per read. With stopAtPart
// set, the part callback refuses the part once that many parts are collected. With failAt set, the
// source fails every read that starts at or past that offset.
Outcome readAll(
    const QByteArray& boundary, const QByteArray& body, int piece, int stopAtPart = -1, qint64 failAt = -1)
{
    Outcome out;
    qint64 at = 0;
    const MultipartReader::Source source = [&](char* p, size_t n) -> ssize_t {
        // The check comes before copying, so bytes below failAt are always delivered. With pieces
        // of 4096 and requests that large, 49152 is still below 50000, so the thirteenth read runs
        // up to 53248 and only the fourteenth fails.
        if (failAt >= 0 && at >= failAt)
            return -1;
        // Takes the smallest of the request, the piece size and what is left. Once the whole body
        // is handed out, this returns 0.
        const qint64 take = std::min<qint64>({ qint64(n), qint64(piece), body.size() - at });
        std::memcpy(p, body.constData() + at, size_t(take));
        at += take;
        return ssize_t(take);
    };
    QList<QByteArray> parts;
    MultipartReader reader(boundary.toStdString());
    out.result = reader.run(
        source,
        [&](const std::string& name, const std::string& filename) {
            // Returning false ends the run. With stopAtPart 1, the second part's head is refused
            // before any of its content arrives.
            if (parts.size() == stopAtPart)
                return false;
            // Each entry becomes "name=" or "name|filename=", and the data callback appends
            // content after the "=".
            parts.append(QByteArray::fromStdString(name)
                + (filename.empty() ? QByteArray() : "|" + QByteArray::fromStdString(filename)) + "=");
            return true;
        },
        [&](const char* p, size_t n) {
            // Content before any part head would have nowhere to go, so the run is refused.
            if (parts.isEmpty())
                return false; // data outside any part
            parts.last().append(p, int(n));
            return true;
        });
    for (const QByteArray& p : parts)
        out.parts.append(QString::fromLatin1(p));
    // Counts the bytes the source never handed out, which shows how far the reader read before it
    // returned.
    out.unread = body.size() - at;
    return out;
}

// The trailing CRLF belongs to whatever delimiter comes next, so parts can be concatenated and
// closed with end.
QByteArray part(const QByteArray& boundary, const QByteArray& name, const QByteArray& content)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + content
        + "\r\n";
}

} // namespace

// Lets the Result enum serve as a data column and pass through QFETCH.
Q_DECLARE_METATYPE(MultipartReader::Result)

class TestMultipartReader : public QObject {
    Q_OBJECT

private slots:
    void bodies_data();
    void bodies();
    void callbacksAndSourceStopIt();
    void boundaryOf_data();
    void boundaryOf();
};

void TestMultipartReader::bodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<MultipartReader::Result>("result");
    QTest::addColumn<QStringList>("parts");

    const QByteArray b = "XyZ-bound";
    const QByteArray end = "--" + b + "--\r\n";
    QTest::newRow("fields and a file") << part(b, "key", "k1") + part(b, "policy", "p==") + "--" + b
            + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\nFILE\r\n"
            + end << MultipartReader::Complete
                                       << QStringList { "key=k1", "policy=p==", "file|a.bin=FILE" };
    // Content that looks like a delimiter but is not one stays content.
    const QByteArray tricky = "\r\n--XyZ-boun\r\n--XyZ-bounD\r\n-XyZ-bound--XyZ-bound\r\r\n--\r\n";
    QTest::newRow("near-delimiters in content") << part(b, "file", tricky) + end << MultipartReader::Complete
                                                << QStringList { QString::fromLatin1("file=" + tricky) };
    QTest::newRow("empty parts") << part(b, "a", "") + part(b, "b", "") + end << MultipartReader::Complete
                                 << QStringList { "a=", "b=" };
    // Spaces and tabs after the boundary on a delimiter line are padding. Everything after the
    // closing delimiter is skipped, even a line that looks like a delimiter.
    QTest::newRow("preamble, padding and epilogue") << "ignored preamble\r\n--" + b
            + " \t\r\nContent-Disposition: form-data; name=x\r\n\r\n1\r\n--" + b + "--\r\nepilogue --" + b
            + "\r\n" << MultipartReader::Complete << QStringList { "x=1" };
    // Header names match in any case. A semicolon inside quotes does not end a parameter, and a
    // backslash-escaped quote is kept as a plain quote.
    QTest::newRow("header names in any case, quoted semicolons") << "--" + b
            + "\r\ncontent-DISPOSITION: form-data; filename=\"a;b\\\"c\"; name=\"n;1\"\r\n\r\nv\r\n"
            + end << MultipartReader::Complete << QStringList { "n;1|a;b\"c=v" };
    // A part with no Content-Disposition still arrives, with an empty name and no filename.
    QTest::newRow("part without headers")
        << "--" + b + "\r\n\r\nv\r\n" + end << MultipartReader::Complete << QStringList { "=v" };
    // A part's last bytes could begin a delimiter: they are held back until
    // the next read shows they do not, so a cut body never hands them on.
    QTest::newRow("no closing delimiter")
        << part(b, "file", "cut") << MultipartReader::Malformed << QStringList { "file=" };
    // chopped(2) drops the part's CRLF. The delimiter CRLF--XyZ-bound is 13 bytes long, so only
    // the last 12 of the 40 bytes could begin one: 28 are handed on.
    QTest::newRow("body cut inside content")
        << part(b, "file", QByteArray(40, 'c')).chopped(2) << MultipartReader::Malformed
        << QStringList { "file=" + QString(40 - 12, QLatin1Char('c')) };
    // A boundary followed by anything other than CRLF, padding or "--" is not a delimiter the
    // reader accepts. Part a is already complete by then.
    QTest::newRow("garbage after a delimiter") << part(b, "a", "1") + "--" + b + "x\r\n\r\n" + end
                                               << MultipartReader::Malformed << QStringList { "a=1" };
    QTest::newRow("no delimiter at all")
        << QByteArray(5000, 'q') << MultipartReader::Malformed << QStringList();
    QTest::newRow("empty body") << QByteArray() << MultipartReader::Malformed << QStringList();
    // A part head this long is refused before its part callback runs, so no part is reported.
    QTest::newRow("endless part head")
        << "--" + b + "\r\nX-Pad: " + QByteArray(9000, 'h') + "\r\n\r\nv\r\n" + end
        << MultipartReader::Malformed << QStringList();
    // A head that never reaches its blank line is not a part, so no callback fires.
    QTest::newRow("part head without its end") << "--" + b + "\r\nContent-Disposition: form-data; name=a\r\n"
                                               << MultipartReader::Malformed << QStringList();
}

void TestMultipartReader::bodies()
{
    QFETCH(QByteArray, body);
    QFETCH(MultipartReader::Result, result);
    QFETCH(QStringList, parts);
    // Pieces around the delimiter's length hit every split of it.
    for (const int piece : { 1, 2, 3, 5, 11, 12, 13, 64, 1 << 20 }) {
        const Outcome out = readAll("XyZ-bound", body, piece);
        QVERIFY2(
            out.result == result, qPrintable(QStringLiteral("pieces of %1: %2").arg(piece).arg(out.result)));
        QCOMPARE(out.parts, parts);
        // Only a complete run must have consumed the body to its end, epilogue included.
        if (result == MultipartReader::Complete)
            QCOMPARE(out.unread, qint64(0)); // the epilogue was read too
    }
}

void TestMultipartReader::callbacksAndSourceStopIt()
{
    const QByteArray b = "bb";
    // The large file part makes any over-reading after a stop visible in unread.
    const QByteArray body = part(b, "a", "1") + part(b, "file", QByteArray(100000, 'z')) + "--bb--\r\n";
    QCOMPARE(readAll(b, body, 4096).result, MultipartReader::Complete);

    const Outcome stopped = readAll(b, body, 4096, 1);
    QCOMPARE(stopped.result, MultipartReader::Stopped);
    QCOMPARE(stopped.parts, QStringList { "a=1" });
    // After the second head is refused, the reader must not keep draining the 100000-byte content.
    QVERIFY(stopped.unread > 90000); // nothing more was read than needed

    // The failure falls inside the file part's content, so both parts exist and the second is left
    // partial.
    const Outcome failed = readAll(b, body, 4096, -1, 50000);
    QCOMPARE(failed.result, MultipartReader::ReadFailed);
    QCOMPARE(failed.parts.size(), 2);
    // The content must stop near the 50000 bytes actually read, not fill up to the full 100000.
    QVERIFY(failed.parts[1].size() < 60000); // nothing made up past the failure
}

void TestMultipartReader::boundaryOf_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("boundary");
    QTest::newRow("plain") << QByteArray("multipart/form-data; boundary=------abc123") << true
                           << QByteArray("------abc123");
    // The parameter name matches in any case, and a quoted value keeps its spaces and colons.
    // Other parameters before and after are passed over.
    QTest::newRow("quoted, more parameters")
        << QByteArray("multipart/form-data; charset=utf-8; BOUNDARY=\"a b:c\"; x=y") << true
        << QByteArray("a b:c");
    QTest::newRow("missing") << QByteArray("multipart/form-data") << false << QByteArray();
    QTest::newRow("empty") << QByteArray("multipart/form-data; boundary=") << false << QByteArray();
    // A boundary of 71 bytes is refused even though it is otherwise well formed.
    QTest::newRow("too long") << "multipart/form-data; boundary=" + QByteArray(71, 'b') << false
                              << QByteArray();
    // "boundary=" inside another parameter's quoted value must not be taken as the parameter.
    QTest::newRow("only in another parameter's value")
        << QByteArray("multipart/form-data; x=\"boundary=zz\"") << false << QByteArray();
}

void TestMultipartReader::boundaryOf()
{
    QFETCH(QByteArray, contentType);
    QFETCH(bool, valid);
    QFETCH(QByteArray, boundary);
    std::string found;
    // found is compared only when a boundary was accepted, since its content on failure is not
    // checked.
    QCOMPARE(MultipartReader::boundaryOf(contentType.toStdString(), &found), valid);
    if (valid)
        QCOMPARE(QByteArray::fromStdString(found), boundary);
}

// The reader needs no application object, so the tests run without one.
QTEST_APPLESS_MAIN(TestMultipartReader)
#include "tst_localservice_multipart.moc"
