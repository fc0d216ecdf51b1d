#pragma once

// Shared set-up of the protocol client's integration tests: a running local
// service, the client pointed at it, and a few look-ups in the service's state.

#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "AppSettings.h"
#include "DeployConfig.h"
#include "KLApiClient.h"
#include "LocalServiceFixture.h"

class ApiTestEnv {
public:
    // Starts the service, points the client at it and signs in as the demo user.
    bool setUp()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!tmp.isValid() || !service.start())
            return false;
        if (!pointClientAtService())
            return false;
        useAccount(LocalServiceFixture::demoUser(), LocalServiceFixture::demoPassword(), 0);
        return signIn() == 0;
    }

    bool pointClientAtService()
    {
        const QString ini = tmp.filePath(QStringLiteral("KeldoDeploy.ini"));
        return service.writeDeployIni(ini) && DeployConfig::instance().loadFile(ini);
    }

    void useAccount(const QString& name, const QString& password, int type)
    {
        AppSettings& s = AppSettings::instance();
        s.SetAccountName(name);
        s.SetPassword(password);
        s.SetAccountType(type);
    }

    static int signIn()
    {
        const AppSettings& s = AppSettings::instance();
        return api().GetToken(s.AccountName().toLocal8Bit(), s.Password().toLocal8Bit());
    }

    static KLApiClient& api() { return KLApiClient::instance(); }

    // The field names of the last request of an action, in wire order.
    QStringList lastFields(const QString& action) const
    {
        const QJsonObject reply
            = service.admin(QStringLiteral("last_request"), { { QStringLiteral("action"), action } });
        QStringList names;
        const QJsonArray fields
            = reply.value(QStringLiteral("request")).toObject().value(QStringLiteral("fields")).toArray();
        for (const QJsonValue& v : fields)
            names << v.toString();
        return names;
    }

    // Entry of the demo tree by id, or an empty object.
    QJsonObject entry(const QString& id, const QString& user = LocalServiceFixture::demoUser()) const
    {
        for (const QJsonValue& v : service.listTree(user)) {
            if (v.toObject().value(QStringLiteral("id")).toString() == id)
                return v.toObject();
        }
        return {};
    }

    QString addFolder(
        const QString& pid, const QString& name, const QString& user = LocalServiceFixture::demoUser()) const
    {
        return service
            .admin(QStringLiteral("add_folder"),
                { { QStringLiteral("user"), user }, { QStringLiteral("pid"), pid },
                    { QStringLiteral("name"), name } })
            .value(QStringLiteral("id"))
            .toString();
    }

    QString addFile(const QString& pid, const QString& name, const QByteArray& content,
        const QString& user = LocalServiceFixture::demoUser()) const
    {
        return service
            .admin(QStringLiteral("add_file"),
                { { QStringLiteral("user"), user }, { QStringLiteral("pid"), pid },
                    { QStringLiteral("name"), name },
                    { QStringLiteral("content_base64"), QString::fromLatin1(content.toBase64()) } })
            .value(QStringLiteral("id"))
            .toString();
    }

    bool fault(const QString& action, const QJsonObject& spec) const
    {
        return service.injectFault(action, spec);
    }

    LocalServiceFixture service;
    QTemporaryDir tmp;
};
