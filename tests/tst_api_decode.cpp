// Reply decoding and signing of the protocol client, without a network.
#include <QtTest>

#include <json/value.h>

#include "KLReplyDecoder.h"
#include "KLSignature.h"

using namespace KLReply;

namespace {
// JSON fixtures are written with single quotes for readability.
QByteArray J(const char* text)
{
    // Every single quote becomes a double quote, so a fixture cannot hold a literal apostrophe:
    // J("{'a':'x'}") yields {"a":"x"}.
    return QByteArray(text).replace('\'', '"');
}

// Parses a fixture body; on failure it only warns and returns the default-constructed value, so
// the check that follows sees that value instead of the test stopping here.
Json::Value parsed(const QByteArray& body)
{
    Json::Value root;
    if (!Parse(body, root))
        qWarning("fixture body did not parse: %s", body.constData());
    return root;
}
} // namespace

// Unit tests of the reply decoders and of request signing, each run on fixed bodies with no
// service or network involved.
class TestApiDecode : public QObject {
    Q_OBJECT

private slots:
    // ErrCode rows: absent, null or zero gives 0, integers and digit text give their value, and
    // anything else, including a root that is not an object, gives 99.
    void errCode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected");
        QTest::newRow("bare object") << QByteArray("{}") << 0;
        QTest::newRow("zero") << J("{'err_code':0,'data':{}}") << 0;
        QTest::newRow("service code") << J("{'err_code':6}") << 6;
        QTest::newRow("null") << J("{'err_code':null}") << 0;
        QTest::newRow("digit text") << J("{'err_code':'702'}") << 702;
        QTest::newRow("negative") << J("{'err_code':-3}") << -3;
        QTest::newRow("word text") << J("{'err_code':'bad'}") << 99;
        QTest::newRow("object") << J("{'err_code':{'a':1}}") << 99;
        QTest::newRow("fraction") << J("{'err_code':1.5}") << 99;
        // 4294967296 is 2^32, above the largest int, so the value counts as unusable rather than
        // being truncated.
        QTest::newRow("beyond int") << J("{'err_code':4294967296}") << 99;
        // "[0]" and "0" are valid JSON, so these rows reach ErrCode with a parsed root that is not
        // an object.
        QTest::newRow("array root") << QByteArray("[0]") << 99;
        QTest::newRow("number root") << QByteArray("0") << 99;
    }
    void errCode()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        QCOMPARE(ErrCode(parsed(body)), expected);
    }

    // Bodies Parse must refuse: empty, an HTML error page, JSON cut off inside an object, 100000
    // unclosed brackets and a leading NUL byte.
    void parseRejectsUnusableBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("html") << QByteArray("<html>502 Bad Gateway</html>");
        QTest::newRow("truncated") << QByteArray("{\"err_code\":0,\"data\":{\"list\":[{\"id\":");
        QTest::newRow("deep nesting") << QByteArray(100000, '[');
        // The explicit length 3 keeps the leading NUL; the one-argument constructor would stop at
        // it and give an empty array.
        QTest::newRow("nul byte") << QByteArray("\0{}", 3);
    }
    void parseRejectsUnusableBodies()
    {
        QFETCH(QByteArray, body);
        Json::Value root;
        QVERIFY(!Parse(body, root));
    }

    // Text renders strings and integers, signed or unsigned up to 2^64-1, as text, and gives empty
    // text for floats, booleans, objects, arrays and absent members.
    void textOfWrongTypesIsEmpty()
    {
        const Json::Value root
            = parsed(J("{'s':'\\u554a','i':-12,'u':18446744073709551615,'f':2.5,'b':true,'o':{},'a':[1]}"));
        QCOMPARE(Text(Member(root, "s")), QString::fromUtf8("啊"));
        QCOMPARE(Text(Member(root, "i")), QString("-12"));
        QCOMPARE(Text(Member(root, "u")), QString("18446744073709551615"));
        // QVERIFY2 prints the member name, so a failure shows which type broke the rule.
        for (const char* name : { "f", "b", "o", "a", "missing" })
            QVERIFY2(Text(Member(root, name)).isEmpty(), name);
        // Member of something that is not an object is simply absent.
        QVERIFY(Member(Member(root, "a"), "x").isNull());
        QVERIFY(Member(Member(root, "s"), "x").isNull());
    }

    // Two bytes that are not valid UTF-8 sit between 'a' and 'b'; the test only asks that the
    // characters around them survive decoding, not what replaces them.
    void invalidUtf8StaysReadable()
    {
        // The literal is split after \xfe because 'b' is a hex digit: written together, \xfeb
        // would be read as one escape and the b would be lost.
        const Json::Value root = parsed(QByteArray("{\"name\":\"a\xff\xfe"
                                                   "b\"}"));
        const QString name = Text(Member(root, "name"));
        QVERIFY(name.startsWith('a'));
        QVERIFY(name.endsWith('b'));
    }

    // DirEntries over a nine-element list: only the first five come back, in list order. Entries
    // carrying pid are folders and those carrying dir_id are files, both ending up in parentId;
    // numeric ids, times and lengths turn into their decimal text.
    void dirEntries()
    {
        const Json::Value root = parsed(
            J("{'err_code':0,'data':{'list':[ {'id':12,'pid':0,'name':'A','sha1':'','ltime':'100'}, "
              "{'id':'13','pid':'0','name':'B','sha1':'','ltime':101}, "
              "{'id':'f1','dir_id':'0','name':'a.txt','sha1':'abc','ltime':'5','length':'42'}, "
              "{'id':'f2','dir_id':'0','name':'b.txt','sha1':'def','ltime':'6','length':7}, "
              "{'id':'f3','dir_id':'0','name':'c.txt','sha1':'0a0','ltime':'7'}, {'pid':'0','name':'no "
              "id','sha1':''}, 'not an object', {'id':'f4','dir_id':'0','name':'啾啾私信文件','sha1':''}, "
              "{'id':'f5','dir_id':'0','name':'after.txt','sha1':'x'}]}}"));
        const QList<FileInfo> e = DirEntries(root);
        QCOMPARE(e.size(), 5);
        QCOMPARE(e[0].id, QString("12"));
        QCOMPARE(e[0].parentId, QString("0"));
        QVERIFY(e[0].isDir);
        QCOMPARE(e[0].ltime, QString("100"));
        // A folder carries no length, so the field stays empty.
        QVERIFY(e[0].length.isEmpty());
        QCOMPARE(e[1].id, QString("13"));
        QCOMPARE(e[1].ltime, QString("101"));
        QVERIFY(!e[2].isDir);
        QCOMPARE(e[2].parentId, QString("0"));
        QCOMPARE(e[2].sha1, QString("abc"));
        QCOMPARE(e[2].length, QString("42"));
        QCOMPARE(e[3].length, QString("7"));
        // c.txt sends no length member at all, and the test requires a null QString, which is
        // stricter than empty.
        QVERIFY(e[4].length.isNull());
        QVERIFY(e[4].checksum.isEmpty());
    }

    // Shapes of data that hold no list of objects; each must yield no entries rather than fail.
    void dirEntriesOfMalformedData_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no data") << J("{'err_code':0}");
        QTest::newRow("data text") << J("{'data':'x'}");
        QTest::newRow("list object") << J("{'data':{'list':{'id':'1'}}}");
        QTest::newRow("list of numbers") << J("{'data':{'list':[1,2,3]}}");
        QTest::newRow("empty list") << J("{'data':{'list':[]}}");
    }
    void dirEntriesOfMalformedData()
    {
        QFETCH(QByteArray, body);
        QVERIFY(DirEntries(parsed(body)).isEmpty());
    }

    // SignForm copies the root's scalar members into the form as text, numbers as decimals and
    // true as "1"; objects are left out, and a field the caller already set, here key, keeps its
    // value.
    void signFormTakesRootMembers()
    {
        SignedForm form;
        form.insert("key", "kept");
        const Json::Value root
            = parsed(J("{'post_url':'http://h/store','key':'k1', "
                       "'success_action_status':200,'policy':'p','nested':{'x':1},'flag':true}"));
        QCOMPARE(SignForm(root, form), 0);
        QCOMPARE(form.value("post_url"), QString("http://h/store"));
        QCOMPARE(form.value("key"), QString("kept"));
        QCOMPARE(form.value("success_action_status"), QString("200"));
        QVERIFY(!form.contains("nested"));
        QCOMPARE(form.value("flag"), QString("1"));

        SignedForm refused;
        // With a nonzero err_code SignForm returns that code and copies nothing, not even
        // post_url.
        QCOMPARE(SignForm(parsed(J("{'err_code':702,'post_url':'x'}")), refused), 702);
        QVERIFY(refused.isEmpty());
    }

    // RecycleList reads data as an array: ids in reply order, and per item the name, dir_id, size,
    // dtime and ctime land in field2, field3, field4, field6 and field7, with field5 left empty.
    void recycleAndCatalogue()
    {
        ListItemMap items;
        QStringList ids;
        RecycleList(
            parsed(J("{'err_code':0,'data':[ "
                     "{'id':'r1','name':'old.txt','dir_id':'3','size':'10','dtime':'200','ctime':'100'}, "
                     "{'id':'r2','name':'gone','dir_id':'0','size':'','dtime':'201','ctime':'101'}]}")),
            items, ids);
        QCOMPARE(ids, QStringList({ "r1", "r2" }));
        QCOMPARE(items["r1"].field2, QString("old.txt"));
        QCOMPARE(items["r1"].field3, QString("3"));
        QCOMPARE(items["r1"].field4, QString("10"));
        QVERIFY(items["r1"].field5.isEmpty());
        QCOMPARE(items["r1"].field6, QString("200"));
        QCOMPARE(items["r1"].field7, QString("100"));
        QVERIFY(items["r2"].field4.isEmpty());

        ListItemMap none;
        QStringList noIds;
        // data given as an object keyed by index instead of an array yields neither items nor ids.
        RecycleList(parsed(J("{'err_code':0,'data':{'0':{'id':'x'}}}")), none, noIds);
        QVERIFY(none.isEmpty() && noIds.isEmpty());

        CateMap cates;
        // CateList keys categories by id whether the id arrives as a number or as text, so 5
        // becomes "5".
        CateList(
            parsed(J("{'data':[{'id':5,'pid':0,'name':'文档'},{'id':'6','pid':'5','name':'b'}]}")), cates);
        QCOMPARE(cates.keys(), QStringList({ "5", "6" }));
        QCOMPARE(cates["5"].parentId, QString("0"));
        QCOMPARE(cates["5"].name, QString::fromUtf8("文档"));
        QCOMPARE(cates["6"].parentId, QString("5"));
    }

    // The total is set from an integer or digit text; an object or a missing total leaves the
    // caller's value, here -1, as it was.
    void hotFilesTotal_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected");
        QTest::newRow("integer") << J("{'data':{'total':120,'items':[]}}") << 120;
        QTest::newRow("digit text") << J("{'data':{'total':'121','items':[]}}") << 121;
        QTest::newRow("object keeps") << J("{'data':{'total':{},'items':[]}}") << -1;
        QTest::newRow("absent keeps") << J("{'data':{}}") << -1;
    }
    void hotFilesTotal()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        ListItemMap items;
        QStringList ids;
        // -1 marks an untouched total; the rows expecting -1 prove HotFiles did not write it.
        int total = -1;
        HotFiles(parsed(body), items, ids, total);
        QCOMPARE(total, expected);
    }

    // Per item, field1 to field7 take name, size, type, ctime, vuid, count and the id; the second
    // item's numeric id 8 is listed as "8".
    void hotFilesItems()
    {
        ListItemMap items;
        QStringList ids;
        int total = 0;
        HotFiles(parsed(J("{'data':{'total':2,'items':[ "
                          "{'id':'h1','name':'a.mp3','size':'9','type':'mp3','ctime':'1','vuid':'77','count':"
                          "'3'}, {'id':8,'name':'b'}]}}")),
            items, ids, total);
        QCOMPARE(ids, QStringList({ "h1", "8" }));
        const ListItemInfo& h = items["h1"];
        QCOMPARE(QStringList({ h.field1, h.field2, h.field3, h.field4, h.field5, h.field6, h.field7 }),
            QStringList({ "a.mp3", "9", "mp3", "1", "77", "3", "h1" }));
    }

    // MicroblogError reads error_code: absent or empty text is 0, digits or a number give their
    // value, and anything else, or a root that is not an object, gives 99.
    void microblogError_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << J("{'id':1}") << 0;
        QTest::newRow("empty text") << J("{'error_code':''}") << 0;
        QTest::newRow("digits") << J("{'error_code':'400'}") << 400;
        QTest::newRow("number") << J("{'error_code':403}") << 403;
        QTest::newRow("words") << J("{'error_code':'denied'}") << 99;
        QTest::newRow("object") << J("{'error_code':{}}") << 99;
        QTest::newRow("array root") << QByteArray("[]") << 99;
    }
    void microblogError()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        QCOMPARE(MicroblogError(parsed(body)), expected);
    }

    // DecodeNowTime parses the raw body itself: a body that is not JSON gives 99 and leaves the
    // time alone; otherwise it returns 0, storing an integer or digit text as seconds, 0 for other
    // text, and nothing for an object.
    void nowTime_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("result");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("integer") << QByteArray("1700000000") << 0 << qint64(1700000000);
        QTest::newRow("digit text") << QByteArray("\"1700000001\"") << 0 << qint64(1700000001);
        QTest::newRow("word text") << QByteArray("\"soon\"") << 0 << qint64(0);
        QTest::newRow("object keeps") << QByteArray("{\"t\":5}") << 0 << qint64(-1);
        QTest::newRow("not json") << QByteArray("now") << 99 << qint64(-1);
        QTest::newRow("empty") << QByteArray() << 99 << qint64(-1);
    }
    void nowTime()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, result);
        QFETCH(qint64, seconds);
        // Preset to -1 so the rows expecting -1 show the time was never written.
        qint64 t = -1;
        QCOMPARE(DecodeNowTime(body, t), result);
        QCOMPARE(t, seconds);
    }

    // DownloadSizeText uses M only above 1 MiB and K otherwise, with six significant digits:
    // 5000000 / 1048576 = 4.76837..., giving "4.76837M", while exactly 1048576 bytes is still
    // "1024K".
    void downloadSizeText_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("2 MiB") << 2097152.0 << "2M";
        QTest::newRow("5000000") << 5000000.0 << "4.76837M";
        QTest::newRow("exactly 1 MiB") << 1048576.0 << "1024K";
        QTest::newRow("500 KiB") << 512000.0 << "500K";
    }
    void downloadSizeText()
    {
        QFETCH(double, total);
        QFETCH(QString, text);
        QCOMPARE(DownloadSizeText(total), text);
    }

    // Digests computed independently:
    //   printf '%s' BASE | openssl dgst -sha256 -hmac 7d2f0c91b4e85a36c1f9e047ab6d2358
    void signature_data()
    {
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QByteArray>("digest");
        // BaseString joins account, appkey, password and time as name=value pairs, in that order,
        // separated by &.
        QTest::newRow("demo") << QByteArray("demo") << QByteArray("demo123") << QByteArray("1700000000")
                              << QByteArray("account=demo&appkey=613857&password=demo123&time=1700000000")
                              << QByteArray(
                                     "724e7f97036c3cc92e29e7ed879836cc9ddb1185a3c2dd016d110f7b74d223f9");
        // Placeholders typed into a name or password stay as they are.
        QTest::newRow("percent signs")
            << QByteArray("a%2b") << QByteArray("p%4w") << QByteArray("0")
            << QByteArray("account=a%2b&appkey=613857&password=p%4w&time=0")
            << QByteArray("664e3df9bf8532d907d26baef498b9811e8839a565e979f0f0b49cd2653419f4");
    }
    // The base text is compared first, so a digest mismatch can only come from Sign once the input
    // already matched.
    void signature()
    {
        QFETCH(QByteArray, account);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, time);
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, digest);
        QCOMPARE(KLSign::BaseString(account, password, time), base);
        QCOMPARE(KLSign::Sign(base), digest);
    }

    // Every decoder over hostile bodies: no crash, no exception.
    void decodeAllSurvivesHostileBodies_data()
    {
        // Bodies with the wrong type in every member the decoders read, data as an array of mixed
        // values, numbers outside double range, 5000 unclosed braces and raw binary.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("wrong types everywhere")
            << J("{'err_code':[],'data':{'list':[{'id':{},'pid':[],'sha1':1,'name':2,'length':{}}],"
                 "'used':{},'total':[],'items':{'a':1},'fid':[],'token':{}},'post_url':[]}");
        QTest::newRow("data array") << J("{'data':[[],{},1,'x',null]}");
        QTest::newRow("huge numbers") << J("{'err_code':1e400,'data':{'total':-1e300}}");
        QTest::newRow("deep") << QByteArray(5000, '{');
        // The length 10 is given because the text starts with a NUL byte; without it the array
        // would be empty.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\"a\":\x01}", 10);
    }
    void decodeAllSurvivesHostileBodies()
    {
        QFETCH(QByteArray, body);
        // DecodeAll's result is ignored: returning at all is the pass condition.
        DecodeAll(body);
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestApiDecode)
#include "tst_api_decode.moc"
