#pragma once

#include "FaultPlan.h"
#include "ServiceDatabase.h"
#include "ServiceTls.h"

#include <QByteArray>
#include <QString>

#include <json/value.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
class ContentReader;
struct Request;
struct Response;
}

struct ServiceOptions {
    QString dataDir;
    int httpPort = 18480;
    int httpsPort = 18443;
    QString updateDir; // empty = DATA/update
    qint64 tokenTtl = 7200; // seconds a token stays valid
    qint64 urlTtl = 3600; // seconds a signed upload form or download address stays valid
    qint64 timeSkew = 300; // sign-in time stamps further off are refused
    int headerTimeout = 10; // seconds for a request's line and headers
    bool log = false; // one line per request on stderr (never bodies or headers)
    bool diskFull = false; // test hook: start as if the disk were full
    qint64 clockOffset = 0; // test hook: seconds added to the clock from the start
};

// One multipart form as it arrived: fields in wire order.
struct FormFields {
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<std::string> filenames;
    bool has(const char* name) const;
    std::string value(const char* name) const;
};

// The storage API, object store, microblog proxy, update host and admin
// interface on two loopback listeners (plain HTTP and HTTPS).
class LocalService {
public:
    explicit LocalService(ServiceOptions options);
    ~LocalService();

    // Folders, database, certificates, signing secret, admin token. With
    // owner false (another instance may be running) only the database.
    bool init(QString* error, bool owner = true);
    bool addAccount(const QString& name, const QString& password, bool microblog, qint64 quota,
        QString* error, qint64* uid = nullptr);
    bool seedDemo(QString* error);
    bool start(QString* error); // binds both listeners and serves on background threads
    void stop();

    int httpPort() const { return m_httpPort; }
    int httpsPort() const { return m_httpsPort; }
    QString caPath() const { return m_tls.caPath; }
    bool writeDeploy(const QString& path, QString* error) const;
    static bool writeDeployFile(const QString& path, int httpPort, int httpsPort, const QString& caPath,
        const QString& updatePublicKey, QString* error);

    ServiceDatabase& database() { return m_db; }
    QString blobPath(const QString& blob) const;
    bool storeBlob(const QByteArray& content, QString* blob, QString* sha1, bool durable);
    void syncBlobs();

private:
    struct Context;
    struct Entry;
    struct Route;

    static const std::vector<Route>& routes();
    void setupRoutes(httplib::Server& server, bool secure);
    void handleGet(const httplib::Request& req, httplib::Response& res, bool secure);
    void handlePost(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
        bool secure);
    void handleApi(const Route& route, Context& ctx, httplib::Response& res);
    void handleStoreUpload(
        const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void handleStoreDownload(const httplib::Request& req, httplib::Response& res, const std::string& blob);
    void handleUpdateGet(const httplib::Request& req, httplib::Response& res, const std::string& name);
    // A regular file of the update folder, opened; -1 when there is none or
    // it resolves to somewhere outside the folder.
    int openUpdateFile(const QString& fileName) const;
    void handleAdmin(const httplib::Request& req, httplib::Response& res, const std::string& command,
        const std::string& body);
    void handleMicroblog(const std::string& action, const httplib::Request& req, const FormFields& form,
        httplib::Response& res);
    void handleSharePage(httplib::Response& res, const std::string& code);
    void handleAvatar(httplib::Response& res, const std::string& uidText);

    // API actions: each returns the whole reply object.
    Json::Value apiGetToken(Context& c);
    Json::Value apiGetList(Context& c);
    Json::Value apiGetQuota(Context& c);
    Json::Value apiCreateDir(Context& c);
    Json::Value findLive(Context& c, bool isDir, Entry* e);
    Json::Value changeEntry(Context& c, bool isDir, const char* targetField);
    Json::Value deleteEntry(Context& c, bool isDir);
    Json::Value apiRenameDir(Context& c);
    Json::Value apiMoveDir(Context& c);
    Json::Value apiDeleteDir(Context& c);
    Json::Value apiRenameFile(Context& c);
    Json::Value apiMoveFile(Context& c);
    Json::Value apiDeleteFile(Context& c);
    Json::Value apiUploadSign(Context& c);
    Json::Value apiUploadBack(Context& c);
    Json::Value apiGetFileInfo(Context& c);
    Json::Value apiGetFileInfoAnon(Context& c);
    Json::Value apiRecycleList(Context& c);
    Json::Value apiRecycleDelete(Context& c, bool dir);
    Json::Value apiRestore(Context& c, bool dir);
    Json::Value apiTruncateRecycle(Context& c);
    Json::Value apiCateList(Context& c);
    Json::Value apiHot(Context& c);
    Json::Value apiSaveToMyBox(Context& c);
    Json::Value apiShareFile(Context& c);
    Json::Value apiEmailShare(Context& c);

    // Records.
    static void readEntry(const Query& q, Entry* e);
    qint64 now() const;
    qint64 tokenUser(const std::string& token);
    bool loadEntry(qint64 id, Entry* e);
    bool liveEntry(qint64 uid, qint64 id, bool dir, Entry* e);
    bool liveFolderExists(qint64 uid, qint64 id);
    bool liveChild(qint64 uid, qint64 pid, const QString& name, Entry* e);
    bool isInside(qint64 uid, qint64 folder, qint64 candidate);
    // Files (live and in the bin) plus store objects not yet confirmed whose
    // form is still valid; `exceptKey` leaves one object out.
    qint64 usedBytes(qint64 uid, const QString& exceptKey = QString());
    qint64 quotaOf(qint64 uid);
    bool trash(qint64 uid, qint64 id);
    bool purgeGroups(qint64 uid, const std::vector<qint64>& groups, std::vector<QString>* blobs);
    void dropUnusedBlobs(const std::vector<QString>& blobs);
    void sweepExpiredObjects();
    void sweepOrphanBodies();
    void sweepLoop();
    QString shareLink(qint64 uid, qint64 fid);
    QString downloadUrl(const QString& blob);
    QString sign(const QByteArray& text) const;
    Json::Value listTree(const QString& user, QString* error);
    QString apiBase() const;

    ServiceOptions m_options;
    ServiceDatabase m_db;
    TlsFiles m_tls;
    FaultPlan m_faults;
    QByteArray m_secret;
    std::string m_adminToken;
    QString m_blobDir;
    QString m_updateDir;
    int m_httpPort = 0;
    int m_httpsPort = 0;
    std::unique_ptr<httplib::Server> m_http;
    std::unique_ptr<httplib::Server> m_https;
    std::thread m_httpThread;
    std::thread m_httpsThread;
    std::thread m_sweeper;
    std::mutex m_sweepMutex;
    std::condition_variable m_sweepWake;
    bool m_sweepStop = false;
    std::mutex m_lastMutex;
    std::map<std::string, Json::Value> m_lastRequests;
};
